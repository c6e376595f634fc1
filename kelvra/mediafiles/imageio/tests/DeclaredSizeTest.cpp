// A file that declares a picture its bytes cannot carry (a damaged header, a
// file of a few bytes in a card's folder) is refused by its codec before the
// picture's memory is taken, whatever size the header names; a file that
// holds the least its picture can take still loads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/ByteOrder.h"
#include "com/Result.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/tests/ImageTestSupport.h"
#include "picture/Bitmap.h"

namespace {

namespace io = qd::imageio;
using Bytes = std::vector<std::uint8_t>;
using base::bytes::PutBE16;
using base::bytes::PutBE32;
using base::bytes::PutLE16;
using base::bytes::PutLE32;
using imagetest::LoadBytes;

Bytes Data(std::size_t n) { return Bytes(n, 0x40); }

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Header, empty sections and the compression field: 0 raw, 1 PackBits.
Bytes Psd(std::uint32_t channels, std::uint32_t w, std::uint32_t h, std::uint16_t compression) {
  Bytes f(40, 0);
  std::memcpy(f.data(), "8BPS", 4);
  f[5] = 1;
  PutBE16(f.data() + 12, channels);
  PutBE32(f.data() + 14, h);
  PutBE32(f.data() + 18, w);
  PutBE16(f.data() + 22, 8);
  PutBE16(f.data() + 24, 3);
  PutBE16(f.data() + 38, compression);
  return f;
}

// File and info header; an 8-bit picture gets a palette of 256 entries.
Bytes Bmp(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression) {
  const std::uint32_t palette = bits == 8 ? 1024 : 0;
  Bytes f(54 + palette, 0);
  f[0] = 'B', f[1] = 'M';
  PutLE32(f.data() + 10, 54 + palette);
  PutLE32(f.data() + 14, 40);
  PutLE32(f.data() + 18, static_cast<std::uint32_t>(w));
  PutLE32(f.data() + 22, static_cast<std::uint32_t>(h));
  PutLE16(f.data() + 26, 1);
  PutLE16(f.data() + 28, bits);
  PutLE32(f.data() + 30, compression);
  return f;
}

// A true-colour Targa of 24 bits: type 2 raw, 10 run-length.
Bytes Tga(std::uint8_t type, std::uint16_t w, std::uint16_t h) {
  Bytes f(18, 0);
  f[2] = type;
  PutLE16(f.data() + 12, w);
  PutLE16(f.data() + 14, h);
  f[16] = 24;
  f[17] = 0x20;
  return f;
}

Bytes Ppm(std::uint32_t w, std::uint32_t h) {
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  return Bytes(head.begin(), head.end());
}

void PutChunk(Bytes* f, const char* type, const Bytes& data) {
  std::uint8_t length[4];
  PutBE32(length, static_cast<std::uint32_t>(data.size()));
  f->insert(f->end(), length, length + 4);
  const std::size_t start = f->size();
  f->insert(f->end(), type, type + 4);
  f->insert(f->end(), data.begin(), data.end());
  std::uint8_t crc[4];
  PutBE32(crc, static_cast<std::uint32_t>(crc32(0, f->data() + start, static_cast<uInt>(f->size() - start))));
  f->insert(f->end(), crc, crc + 4);
}

// An RGBA picture whose image data is the deflated form of `raw` zero bytes.
Bytes Png(std::uint32_t w, std::uint32_t h, std::size_t raw) {
  Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr(13, 0);
  PutBE32(ihdr.data(), w);
  PutBE32(ihdr.data() + 4, h);
  ihdr[8] = 8;
  ihdr[9] = 6;
  PutChunk(&f, "IHDR", ihdr);
  const Bytes zeros(raw, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw));
  Bytes packed(packedSize);
  EXPECT_EQ(compress(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(raw)), Z_OK);
  packed.resize(packedSize);
  PutChunk(&f, "IDAT", packed);
  PutChunk(&f, "IEND", {});
  return f;
}

// An uncompressed 8-bit grey TIFF in one strip whose byte count is
// `stored`, followed by `data` bytes.
Bytes Tiff(std::uint32_t w, std::uint32_t h, std::uint32_t stored, std::size_t data) {
  const std::uint16_t entries[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3},
                                      {273, 4}, {277, 3}, {278, 4}, {279, 4}};
  const std::uint32_t values[] = {w, h, 8, 1, 1, 8 + 2 + 9 * 12 + 4, 1, h, stored};
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0};
  for (std::size_t i = 0; i < 9; ++i) {
    std::uint8_t e[12] = {};
    PutLE16(e, entries[i][0]);
    PutLE16(e + 2, entries[i][1]);
    PutLE32(e + 4, 1);
    PutLE32(e + 8, values[i]);
    f.insert(f.end(), e, e + 12);
  }
  f.resize(f.size() + 4, 0);  // no further directory
  return Join(f, Data(data));
}

struct Case {
  const char* what;
  com::CLSID codec;
  Bytes file;
  com::HRESULT expected;
};

TEST(DeclaredSize, PicturesTheFileCannotCarryAreRefusedAndTheLeastThatCarriesOneLoads) {
  const Bytes endOfPicture = {0, 1};
  const Case cases[] = {
      // Raw PSD: every sample of every channel.
      {"psd raw 4000 x 4000 in 100 bytes", io::kCLSID_ImageIO_PSD, Join(Psd(3, 4000, 4000, 0), Data(100)),
       com::E_FAIL},
      {"psd raw 2 x 2, one sample short", io::kCLSID_ImageIO_PSD, Join(Psd(3, 2, 2, 0), Data(11)),
       com::E_FAIL},
      {"psd raw 2 x 2, whole", io::kCLSID_ImageIO_PSD, Join(Psd(3, 2, 2, 0), Data(12)), com::S_OK},
      // PackBits PSD: the count table and two bytes for every 128 samples.
      {"psd packbits 4000 x 4000 in 1000 bytes", io::kCLSID_ImageIO_PSD,
       Join(Psd(3, 4000, 4000, 1), Data(1000)), com::E_FAIL},
      // Raw BMP: padded rows, the last one possibly short.
      {"bmp 24-bit 4000 x 4000 in 100 bytes", io::kCLSID_ImageIO_BMP, Join(Bmp(4000, 4000, 24, 0), Data(100)),
       io::kErrUnsupported},
      // A last row without its padding carries the picture; the read of the
      // padding comes up short.
      {"bmp 24-bit 3 x 2, last row unpadded", io::kCLSID_ImageIO_BMP, Join(Bmp(3, 2, 24, 0), Data(21)),
       com::S_FALSE},
      {"bmp 24-bit 3 x 2, one byte short", io::kCLSID_ImageIO_BMP, Join(Bmp(3, 2, 24, 0), Data(20)),
       io::kErrUnsupported},
      // Run-length BMP: a delta record for every 255 rows.
      {"bmp rle8 20 x 3,000,000 in 2 bytes", io::kCLSID_ImageIO_BMP,
       Join(Bmp(20, 3000000, 8, 1), endOfPicture), io::kErrUnsupported},
      {"bmp rle8 20 x 255 in 2 bytes", io::kCLSID_ImageIO_BMP, Join(Bmp(20, 255, 8, 1), endOfPicture),
       com::S_OK},
      // Targa: raw pixels, or a packet of one pixel for every 128.
      {"tga raw 4000 x 4000 in 100 bytes", io::kCLSID_ImageIO_TGA, Join(Tga(2, 4000, 4000), Data(100)),
       io::kErrUnsupported},
      {"tga rle 8000 x 8000 in 100 bytes", io::kCLSID_ImageIO_TGA, Join(Tga(10, 8000, 8000), Data(100)),
       io::kErrUnsupported},
      {"tga rle 256 x 1 in two packets", io::kCLSID_ImageIO_TGA,
       Join(Tga(10, 256, 1), {0xFF, 1, 2, 3, 0xFF, 4, 5, 6}), com::S_OK},
      {"ppm 4000 x 4000 in 100 bytes", io::kCLSID_ImageIO_PPM, Join(Ppm(4000, 4000), Data(100)),
       io::kErrUnsupported},
      {"ppm 2 x 2, whole", io::kCLSID_ImageIO_PPM, Join(Ppm(2, 2), Data(12)), com::S_OK},
      // PNG: deflate packs at most 1032 bytes into one.
      {"png 2879 x 2879 in a few bytes", io::kCLSID_ImageIO_PNG, Png(2879, 2879, 2879), com::E_FAIL},
      {"png 64 x 64, whole", io::kCLSID_ImageIO_PNG, Png(64, 64, 64 * (1 + 64 * 4)), com::S_OK},
      // TIFF: strips inside the file; uncompressed ones hold every sample.
      {"tiff 4000 x 4000 in a strip of 100 bytes", io::kCLSID_ImageIO_TIFF, Tiff(4000, 4000, 100, 100),
       com::E_FAIL},
      {"tiff strip past the end of the file", io::kCLSID_ImageIO_TIFF, Tiff(4000, 4000, 16000000, 100),
       com::E_FAIL},
      {"tiff 4 x 4, whole", io::kCLSID_ImageIO_TIFF, Tiff(4, 4, 16, 16), com::S_OK},
  };
  for (const Case& c : cases) {
    qd::bitmap::bitmap_t b;
    EXPECT_EQ(LoadBytes(c.codec, c.file, &b), c.expected) << c.what;
    EXPECT_EQ(b.HasPixels(), c.expected >= 0) << c.what;
  }
}

}  // namespace
