// Fuzz harness: any bytes as a bitmap file. A header that is accepted keeps
// every row of pixels inside the file; a loaded section has exactly the
// pixels its header promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gdi/Bitmap.h"
#include "testing/TempFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gdi::BitmapHeader header;
  const bool accepted = gdi::ReadBitmapHeader(data, size, static_cast<std::int64_t>(size), header);
  if (accepted) {
    const std::int64_t rows = header.height < 0 ? -std::int64_t{header.height} : header.height;
    const std::int64_t rowBytes = (std::int64_t{header.width} * header.bitCount + 31) / 32 * 4;
    if (header.width < 1 || rows < 1 || header.pixelOffset + rowBytes * rows > std::int64_t(size))
      std::abort();
  }
  static const std::string path = kelvra::testkit::TempPath("fuzz.bmp");
  if (!kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
  const auto section = gdi::LoadBitmapFile(path);
  if (section) {
    if (!accepted) std::abort();
    const std::int64_t rows = section->height < 0 ? -std::int64_t{section->height} : section->height;
    if (std::int64_t(section->pixels.size()) != std::int64_t{section->width} * 4 * rows) std::abort();
  }
  return 0;
}
