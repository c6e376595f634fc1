#pragma once
// Bitmap files (".BMP") loaded as device-independent sections.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gdi {

// What a section's description tells (GetObjectW) and its pixels, decoded to
// 32-bit BGRA, top row first, whatever order the file keeps its rows in.
struct DIBSection {
  int width = 0;
  int height = 0;  // as the header gives it: negative for a top-down file
  int planes = 0;
  int bitCount = 0;
  std::vector<std::uint8_t> pixels;  // width * 4 bytes a row, |height| rows
};

// The header facts of a bitmap file, checked before any pixel is decoded.
struct BitmapHeader {
  std::int64_t fileSize = 0;
  std::int64_t pixelOffset = 0;
  int width = 0;
  int height = 0;
  int planes = 0;
  int bitCount = 0;
  std::uint32_t compression = 0;
};

// Parses and checks a bitmap file's first bytes against the file's size:
// "BM", an info header of at least 40 bytes, 1 to 16384 pixels a side (the
// height's magnitude for a top-down file), one plane, 1 to 32 bits a pixel,
// uncompressed or bit fields, and every row of pixels inside the file (sums
// in 64 bits). False for anything else.
bool ReadBitmapHeader(const std::uint8_t* data, std::size_t size, std::int64_t fileSize,
                      BitmapHeader& header);

// LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION):
// the file's section, or null when the header is refused or the pixels do not
// decode (the decoder runs with an allocation limit).
std::unique_ptr<DIBSection> LoadBitmapFile(const std::string& path);

}  // namespace gdi
