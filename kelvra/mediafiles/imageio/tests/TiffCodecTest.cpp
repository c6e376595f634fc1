/*
 * Checks the TIFF codec by loading stored fixtures, testing signatures on short byte arrays, and
 * saving pictures that are then read by outside tools as well as by the codec itself. Expected
 * pixel codes sit in small tables next to the loops that use them. The saving test needs tiffinfo
 * installed and works in a temporary directory.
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

TEST(TiffCodec, LoadsStripsTilesPlanesAndYcbcrToWhatOthersRead) {
  ExpectFixturesLoad("tiff", io::kWarnNotThisFormat, [](const Fixture& f, const bitmap_t& b) {
    struct Expect {
      const char* name;
      std::uint32_t fourcc;
    } expected[] = {{"tiff_rgb_tiles", fmt::BGR8},
                    {"tiff_rgba", 32},
                    {"tiff_rgb16", 36},
                    {"tiff_rgb16_one_sample", 81},
                    {"tiff_grey4", 50},
                    {"tiff_mono_minwhite", 50},
                    {"tiff_ycbcr_jpeg", fmt::BGR8},
                    {"tiff_ycbcr_422", fmt::YUY2},
                    {"tiff_ycbcr_422_tables", 20},
                    {"tiff_ycbcr_444", fmt::Y444},
                    {"tiff_orient3", fmt::BGR8}};
    // A fixture missing from the table gets no check of its pixel code, but the orientation check
    // below still applies to it.
    for (const Expect& e : expected)
      if (f.name == e.name) {
        EXPECT_EQ(b.fourcc, e.fourcc);
      }
    // In TIFF orientations 3 and 4 the first stored row is the bottom one, which the bitmap has to
    // report through its flag.
    const bool flipped = f.name == "tiff_orient3" || f.name == "tiff_orient4";
    EXPECT_EQ((b.flags & bitmap_t::kBottomUp) != 0, flipped);
    // Bytes 0 to 5 hold the first three 16-bit samples, so bytes 6 and 7 are the fourth sample of
    // the first pixel.
    if (f.name == "tiff_rgb16") {  // the added fourth sample is 65535
      EXPECT_EQ(b.planes[0][6], 0xFF);
      EXPECT_EQ(b.planes[0][7], 0xFF);
    }
  });
}

TEST(TiffCodec, SignatureAndRelabelling) {
  io::IImageIOManager* m = Manager();
  io::IImageIO* codec = nullptr;
  ASSERT_EQ(m->CreateCodec(io::kCLSID_ImageIO_TIFF, &codec), com::S_OK);
  const std::uint8_t bigEndian[] = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 0};
  const std::uint8_t littleEndian[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0};
  // This differs from the plain little-endian header in bytes 8 and 9 alone, so the refusal must
  // come from the "CR" mark. The signature test therefore has to look at all ten bytes.
  const std::uint8_t cameraRaw[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 'C', 'R'};
  EXPECT_EQ(codec->CheckSignature(bigEndian, 10), com::S_OK);
  EXPECT_EQ(codec->CheckSignature(littleEndian, 10), com::S_OK);
  EXPECT_EQ(codec->CheckSignature(cameraRaw, 10), io::kWarnNotThisFormat);
  codec->Release();
  m->Release();

  std::string rgb;
  for (const Fixture& f : Fixtures("tiff"))
    if (f.name == "tiff_rgb_deflate") rgb = f.file;
  // Without this, a missing fixture would surface later as a confusing load error.
  ASSERT_FALSE(rgb.empty());
  bitmap_t plain;
  ASSERT_EQ(LoadFile(rgb, &plain), com::S_OK);
  // "format" 20 relabels the same bytes; a code of another pixel size is refused.
  struct Case {
    std::uint32_t code;
    com::HRESULT result;
  } cases[] = {{20, com::S_OK}, {21, io::kErrUnsupported}, {50, io::kErrUnsupported}};
  for (const Case& c : cases) {
    // A fresh set for each case keeps one code from carrying over into the next load.
    qd::property::IPropertySet* p = NewProperties();
    SetUInt32(p, "format", c.code);
    bitmap_t b;
    EXPECT_EQ(LoadFile(rgb, &b, p), c.result) << c.code;
    if (c.result == com::S_OK) {
      EXPECT_EQ(b.fourcc, c.code);
      // Whole rows are compared, padding included, so both loads must lay out their rows alike.
      EXPECT_EQ(std::memcmp(b.planes[0], plain.planes[0], plain.rowBytes[0] * plain.height), 0);
    } else {
      EXPECT_FALSE(b.HasPixels());
    }
    p->Release();
  }
}

TEST(TiffCodec, SavedFilesAreCompleteWhenSaveReturns) {
  ASSERT_TRUE(HaveTool("tiffinfo"));
  const std::string dir = TempDirectory();
  bitmap_t rgba = MakePicture(45, 29, true);
  bitmap_t rgb = MakePicture(45, 29, false);
  rgb.fourcc = 22;
  bitmap_t yuy2;
  // The width is even because two YUY2 pixels share one pair of chroma bytes; 46 pixels take 92
  // bytes.
  yuy2.width = 46, yuy2.height = 8, yuy2.fourcc = fmt::YUY2, yuy2.bytesPerPixel = 2;
  yuy2.SetStride(16);
  yuy2.Allocate(0);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t i = 0; i < 92; ++i)
      yuy2.planes[0][y * yuy2.rowBytes[0] + i] = static_cast<std::uint8_t>(60 + i + y);
  bitmap_t uyvy = yuy2;
  uyvy.fourcc = fmt::UYVY;
  // Swapping the bytes of each pair turns Y U Y V into U Y V Y: 60 61 62 63 becomes 61 60 63 62.
  // The picture stays the same and its byte order changes.
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t i = 0; i < 92; i += 2)
      std::swap(uyvy.planes[0][y * uyvy.rowBytes[0] + i], uyvy.planes[0][y * uyvy.rowBytes[0] + i + 1]);
  struct Case {
    const char* name;
    const bitmap_t* bitmap;
    const char* tiffinfoSays;
    std::uint32_t fourccBack;
  } cases[] = {
      {"rgba", &rgba, "Samples/Pixel: 4", 32},
      {"rgb", &rgb, "Samples/Pixel: 3", fmt::BGR8},
      {"yuy2", &yuy2, "Photometric Interpretation: RGB", fmt::BGR8},
      {"uyvy", &uyvy, "Photometric Interpretation: RGB", fmt::BGR8},
  };
  // Filled by the yuy2 case and read by the uyvy case, so yuy2 must stay ahead of uyvy in the
  // table.
  std::vector<std::uint8_t> yuy2Rgba;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".tif";
    ASSERT_EQ(SaveFile(path, *c.bitmap, io::kCLSID_ImageIO_TIFF), com::S_OK);
    // The tool opens the file right after the save returns, so data still waiting to be written
    // would show up here.
    ASSERT_TRUE(Shell("tiffinfo '" + path + "' > '" + path + ".txt' 2>&1"));
    EXPECT_NE(TextOf(path + ".txt").find(c.tiffinfoSays), std::string::npos) << TextOf(path + ".txt");
    EXPECT_TRUE(Shell("identify '" + path + "' > /dev/null 2>&1"));
    bitmap_t back;
    ASSERT_EQ(LoadFile(path, &back), com::S_OK);
    EXPECT_EQ(back.fourcc, c.fourccBack);
    const std::vector<std::uint8_t> pil = PilRgba(path);
    EXPECT_EQ(MaxDifference(pil, ToRgba(back), nullptr), 0);
    // The YUV pictures are stored as RGB, so they are not compared with their source: yuy2 is
    // checked against its own reload, and uyvy also against yuy2. The RGB pictures must match
    // their source exactly.
    if (c.bitmap == &yuy2) yuy2Rgba = pil;
    if (c.bitmap == &uyvy) {
      EXPECT_EQ(pil, yuy2Rgba) << "uyvy and YUY2 of one picture give one file";
    } else if (c.bitmap != &yuy2) {
      EXPECT_EQ(MaxDifference(pil, ToRgba(*c.bitmap), nullptr), 0);
    }
  }
}

TEST(TiffCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  for (const Fixture& f : Fixtures("tiff"))
    if (f.name == "tiff_rgb_planes_tiles" || f.name == "tiff_ycbcr_jpeg" || f.name == "tiff_grey4")
      ExpectDamageHandled(io::kCLSID_ImageIO_TIFF, ReadBytes(f.file), 31);
}

}  // namespace
