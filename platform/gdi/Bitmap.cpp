/*
 * Loads a BMP file as 32-bit pixels, top row first, together with the header values it was stored
 * with. LoadBitmapFile reads the first 54 bytes, and ReadBitmapHeader judges them against the size
 * stat reported. Qt decodes the pixels only after that check passes. The decoded image must then
 * agree with the header on its size, because the row copy at the end is sized from the header.
 */
#include "gdi/Bitmap.h"

#include <sys/stat.h>

#include <QImage>
#include <QImageReader>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace gdi {
namespace {

constexpr int kMaxSide = 16384;
// 16384 x 16384 pixels of 4 bytes is 1 GiB; a thumbnail's source never needs
// more than this.
constexpr int kDecodeLimitMiB = 256;

// Assembles the value byte by byte, lowest first, so neither the alignment of p nor the host's
// byte order matters: 36 00 00 00 in hex gives 54.
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool ReadBitmapHeader(const std::uint8_t* data, std::size_t size, std::int64_t fileSize,
                      BitmapHeader& header) {
  if (size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t infoSize = U32(data + 14);
  if (infoSize < 40) return false;
  const std::int32_t width = static_cast<std::int32_t>(U32(data + 18));
  const std::int32_t height = static_cast<std::int32_t>(U32(data + 22));
  // Widened before taking the magnitude, since the lowest 32-bit value has no positive counterpart
  // in 32 bits.
  const std::int64_t rows = std::llabs(static_cast<std::int64_t>(height));
  // The fields are filled before the remaining checks, so header may hold refused values when the
  // answer is false.
  header.fileSize = fileSize;
  header.pixelOffset = U32(data + 10);
  header.width = width;
  header.height = height;
  header.planes = U16(data + 26);
  header.bitCount = U16(data + 28);
  header.compression = U32(data + 30);
  if (width < 1 || width > kMaxSide || rows < 1 || rows > kMaxSide || header.planes != 1) return false;
  switch (header.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  if (header.compression != 0 && header.compression != 3) return false;
  // File rows are padded to whole 4-byte units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 =
  // 3 units, so 12 bytes.
  const std::int64_t rowBytes = (static_cast<std::int64_t>(width) * header.bitCount + 31) / 32 * 4;
  // Pixels may not start inside the 14-byte file header or the info header after it.
  if (header.pixelOffset < 14 + static_cast<std::int64_t>(infoSize)) return false;
  return header.pixelOffset + rowBytes * rows <= fileSize;
}

std::unique_ptr<DIBSection> LoadBitmapFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  std::uint8_t head[54] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  BitmapHeader header;
  // gcount tells how many bytes really arrived, so a file shorter than 54 bytes is refused here.
  if (!ReadBitmapHeader(head, static_cast<std::size_t>(in.gcount()), st.st_size, header)) return nullptr;

  QImageReader reader(QString::fromStdString(path), "bmp");
  // Qt keeps this limit as a static setting, so it holds for every QImageReader in the process,
  // not just this one.
  reader.setAllocationLimit(kDecodeLimitMiB);
  QImage image = reader.read();
  // Negating cannot overflow, as the header check has bounded the magnitude to 16384.
  const int rows = header.height < 0 ? -header.height : header.height;
  if (image.isNull() || image.width() != header.width || image.height() != rows) return nullptr;
  image = image.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory on little-endian

  auto section = std::make_unique<DIBSection>();
  section->width = header.width;
  section->height = header.height;
  section->planes = header.planes;
  section->bitCount = header.bitCount;
  const std::size_t rowBytes = static_cast<std::size_t>(header.width) * 4;
  section->pixels.resize(rowBytes * static_cast<std::size_t>(rows));
  for (int y = 0; y < rows; ++y)
    std::memcpy(section->pixels.data() + rowBytes * static_cast<std::size_t>(y), image.constScanLine(y),
                rowBytes);
  return section;
}

}  // namespace gdi
