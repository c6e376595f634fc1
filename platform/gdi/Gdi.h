#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gdi {

// A device context: a picture of 32-bit BGRA pixels, top row first.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * 4 bytes a row
  std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::ptrdiff_t>(y) * width * 4; }
  const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::ptrdiff_t>(y) * width * 4; }
};

// A top-down 32-bit section of width x height (1 to 16384 a side), all
// pixels zero; null for any other size.
std::unique_ptr<Surface> CreateTopDownDIB(int width, int height);

// The kinds of file an icon is drawn for.
enum class IconKind { kFolder, kVideo, kAudio, kImage, kText, kFile };

// A file's icon: its kind and the side it was asked at (16 or 32).
struct Icon {
  IconKind kind = IconKind::kFile;
  int side = 16;
};

// The icon of the file or folder at `path` (UTF-8), small (16) or shell
// size (32), picked by the file's media type; false when nothing is at the
// path.
bool GetFileIcon(const std::string& path, bool small, Icon& icon);
// The icon of a kind of entry without looking at the disk: a folder, or a
// file of the name's type.
Icon GetIconForAttributes(const std::string& name, bool folder, bool small);

// Draws the icon scaled to fill the whole surface, with alpha.
void DrawIconEx(Surface& surface, const Icon& icon);

}  // namespace gdi
