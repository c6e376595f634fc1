/*
 * Exercises the PPM codec with fixtures, with saves that pamfile and PIL inspect, and with short
 * or damaged input. It also separates recognising a file from loading it: the signature test
 * accepts some files that the loader then refuses. Saves cover colour and grey at 8 and 16 bits
 * per sample, and a source format for which there is no conversion.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/PixelFormat.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;
namespace fmt = qd::bitmap::fmt;

TEST(PpmCodec, LoadsRawColourFilesOfAnyMaximum) {
  ExpectFixturesLoad("ppm", io::kWarnNotThisFormat, [](const Fixture& f, const bitmap_t& b) {
    // A maximum above 255 needs two bytes per sample, so these files load as the 16-bit format 36
    // instead of BGR8.
    const bool wide = f.name == "ppm_max1023" || f.name == "ppm_max65535" || f.name == "ppm_im16";
    EXPECT_EQ(b.fourcc, wide ? 36u : fmt::BGR8);
  });
  // P5 and the blank-after-magic file pass the signature test all the same.
  io::IImageIOManager* m = Manager();
  for (const Fixture& f : Fixtures("ppm")) {
    // Only the refused fixtures matter here. Their load gave kWarnNotThisFormat, yet the manager
    // still names the PPM class from their first bytes.
    if (!f.reference.empty()) continue;
    com::CLSID id{};
    EXPECT_EQ(m->GetClassOfData(ReadBytes(f.file).data(), 256, &id), com::S_OK) << f.name;
    EXPECT_EQ(id, io::kCLSID_ImageIO_PPM) << f.name;
  }
  m->Release();
}

TEST(PpmCodec, SavesP6AndP5WithTheCommentLine) {
  ASSERT_TRUE(HaveTool("pamfile"));
  const std::string dir = TempDirectory();
  bitmap_t rgb;
  rgb.width = 720, rgb.height = 480, rgb.fourcc = fmt::BGR8, rgb.bytesPerPixel = 3;
  rgb.SetStride(4);
  rgb.Allocate(0);
  for (std::uint32_t y = 0; y < 480; ++y)
    for (std::uint32_t x = 0; x < 720 * 3; ++x)
      rgb.planes[0][y * rgb.rowBytes[0] + x] = static_cast<std::uint8_t>(x * 7 + y);
  ASSERT_EQ(SaveFile(dir + "/rgb.ppm", rgb, io::kCLSID_ImageIO_PPM), com::S_OK);
  const std::string head = "P6\n#Brasket ppm Module 1.0\n720 480\n255\n";
  const std::vector<std::uint8_t> file = ReadBytes(dir + "/rgb.ppm");
  // The file is exactly the header plus 720 * 480 * 3 = 1036800 sample bytes, so rows are written
  // without padding.
  ASSERT_EQ(file.size(), head.size() + 720 * 480 * 3);
  EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  EXPECT_TRUE(Shell("pamfile '" + dir + "/rgb.ppm' | grep -q 'PPM raw, 720 by 480  maxval 255'"));
  bitmap_t back;
  ASSERT_EQ(LoadFile(dir + "/rgb.ppm", &back), com::S_OK);
  for (std::uint32_t y = 0; y < 480; ++y)
    ASSERT_EQ(
        std::memcmp(back.planes[0] + y * back.rowBytes[0], rgb.planes[0] + y * rgb.rowBytes[0], 720 * 3), 0);

  // Maps each source format to the file kind expected from it: 81 and 50 become grey files with 16
  // and 8 bits per sample, and 36 becomes 16-bit colour.
  struct Case {
    std::uint32_t fourcc;
    std::uint32_t bytes;
    const char* pamfileSays;
  } cases[] = {{81, 2, "PGM raw, 5 by 2  maxval 65535"},
               {50, 1, "PGM raw, 5 by 2  maxval 255"},
               {36, 8, "PPM raw, 5 by 2  maxval 65535"}};
  for (const Case& c : cases) {
    bitmap_t b;
    b.width = 5, b.height = 2, b.fourcc = c.fourcc, b.bytesPerPixel = static_cast<std::uint16_t>(c.bytes);
    b.SetStride(4);
    b.Allocate(0);
    // Runs over whole rows, padding included. For code 36 a row is 5 * 8 = 40 bytes, a multiple of
    // eight, so i % 8 is the offset inside a pixel and 6 and 7 are its fourth sample.
    for (std::uint32_t i = 0; i < 2 * static_cast<std::uint32_t>(b.rowBytes[0]); ++i) {
      // (The fourth sample of code 36 is not written: keep it opaque to compare.)
      const bool alpha = c.fourcc == 36 && i % 8 >= 6;
      b.planes[0][i] = alpha ? 0xFF : static_cast<std::uint8_t>(i * 13);
    }
    const std::string path = dir + "/x" + std::to_string(c.fourcc) + ".pnm";
    ASSERT_EQ(SaveFile(path, b, io::kCLSID_ImageIO_PPM), com::S_OK);
    EXPECT_TRUE(Shell("pamfile '" + path + "' | grep -q '" + c.pamfileSays + "'")) << TextOf(path);
    EXPECT_EQ(MaxDifference(PilRgba(path), ToRgba(b), nullptr), 0) << c.fourcc;
  }
  bitmap_t alpha;
  // Format 28 has no way to the grey format 50, so the save is turned down with a warning code and
  // not with kErrUnsupported.
  alpha.width = 2, alpha.height = 2, alpha.fourcc = 28, alpha.bytesPerPixel = 1;
  alpha.SetStride(4);
  alpha.Allocate(0);
  EXPECT_EQ(SaveFile(dir + "/a.ppm", alpha, io::kCLSID_ImageIO_PPM), io::kWarnNotThisFormat)
      << "no routine from 28 to 50";
}

TEST(PpmCodec, ShortAndDamagedFiles) {
  std::vector<std::uint8_t> file = {'P', '6',  '\n', '2', ' ', '2', '\n', '2', '5',
                                    '5', '\n', 1,    2,   3,   4,   5,    6,   7};
  // Seven of the twelve samples: the file cannot hold its picture.
  bitmap_t b;
  // The header is valid, so the file is recognised; the missing data gives kErrUnsupported, not
  // kWarnNotThisFormat, and the bitmap stays without pixels.
  EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_PPM, file, &b), io::kErrUnsupported);
  EXPECT_FALSE(b.HasPixels());
  for (const Fixture& f : Fixtures("ppm"))
    if (f.name == "ppm_max1023") ExpectDamageHandled(io::kCLSID_ImageIO_PPM, ReadBytes(f.file), 11);
}

}  // namespace
