/*
 * Exercises the JPEG codec by loading, describing and saving pictures, with cjpeg, djpeg, convert
 * and PIL as independent judges of the result. Loads are compared with fixture references, and
 * saved files with what another decoder reads back or with the quantisation table another encoder
 * writes. Pictures and reports pass between the codec and the tools as files in a temporary
 * folder, because Shell reports only success or failure. Property sets, codecs and streams are
 * reference-counted and released by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImageTestSupport.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/PixelFormat.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;
namespace fmt = qd::bitmap::fmt;

// Fills a packed 4:2:2 picture with one colour. The width must be even, because each inner step
// writes the four bytes that two neighbouring pixels share: luma, u, luma, v.
bitmap_t Yuy2(std::uint32_t w, std::uint32_t h, std::uint8_t luma, std::uint8_t u, std::uint8_t v) {
  bitmap_t b;
  b.width = w, b.height = h, b.fourcc = fmt::YUY2, b.bytesPerPixel = 2;
  b.SetStride(16);
  b.Allocate(0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; x += 2) {
      std::uint8_t* p = b.planes[0] + y * b.rowBytes[0] + 2 * x;
      p[0] = luma, p[1] = u, p[2] = luma, p[3] = v;
    }
  return b;
}

// The luminance quantisation table PIL reads from a file.
std::string LumaTable(const std::string& path) {
  // The table travels through a side file next to the picture, since the shell call cannot hand
  // back output. Index 0 picks the table used for luminance.
  const std::string out = path + ".q";
  Shell(std::string(kPython) + " -c \"import sys; from PIL import Image; " +
        "open(sys.argv[2], 'w').write(' '.join(map(str, Image.open(sys.argv[1]).quantization[0])))\" '" +
        path + "' '" + out + "'");
  return TextOf(out);
}

TEST(JpegCodec, LoadsToThePixelsDjpegWrites) {
  // Fixtures that have no reference must fail with kErrLibrary; the callback sees the bitmaps that
  // did load.
  ExpectFixturesLoad("jpeg", io::kErrLibrary, [](const Fixture& f, const bitmap_t& b) {
    std::uint32_t expected = fmt::BGR8;
    if (f.name == "jpeg_grey") expected = 50;
    if (f.name == "jpeg_cmyk_adobe") expected = fmt::CMYB;
    if (f.name == "jpeg_cmyk_plain") expected = fmt::CMYK;
    EXPECT_EQ(b.fourcc, expected);
    // Rows are padded up to a multiple of four bytes: 5 pixels of 3 bytes make 15, and (15 + 3) &
    // ~3 gives 16.
    EXPECT_EQ(static_cast<std::uint32_t>(b.rowBytes[0]), (b.bytesPerPixel * b.width + 3) & ~3u);
  });
}

TEST(JpegCodec, GetInfoDescribesWithoutDecodingAndLeavesTheStream) {
  for (const Fixture& f : Fixtures("jpeg")) {
    if (f.name != "jpeg_grey" && f.name != "jpeg_progressive" && f.name != "jpeg_cmyk_adobe") continue;
    io::IImageIOManager* m = Manager();
    io::IImageIO* codec = nullptr;
    ASSERT_EQ(m->CreateCodec(io::kCLSID_ImageIO_JPEG, &codec), com::S_OK);
    m->Release();
    // Five foreign bytes go in front of the file so that the picture does not start at offset 0. A
    // codec that rewinds to the very start, or forgets to restore the position, is caught by this.
    std::vector<std::uint8_t> bytes(5, 0xAA);
    const std::vector<std::uint8_t> file = ReadBytes(f.file);
    bytes.insert(bytes.end(), file.begin(), file.end());
    com::IStream* stream = MemoryStream(bytes);
    stream->Seek(5, com::STREAM_SEEK_SET, nullptr);
    codec->SetStream(stream, 0);
    bitmap_t b;
    ASSERT_EQ(codec->GetInfo(&b, nullptr), com::S_OK) << f.name;
    EXPECT_EQ(b.width, f.width);
    EXPECT_EQ(b.height, f.height);
    EXPECT_FALSE(b.HasPixels());
    // For the Adobe ink file GetInfo reports CMYK, while a full load of the same file delivers
    // CMYB.
    EXPECT_EQ(b.fourcc, f.name == "jpeg_grey" ? 50u : f.name == "jpeg_progressive" ? 20u : fmt::CMYK);
    std::uint64_t position = 0;
    stream->Seek(0, com::STREAM_SEEK_CUR, &position);
    EXPECT_EQ(position, 5u);
    codec->Release();
    stream->Release();
  }
}

// Compares quantisation tables instead of pixels: with the standard tables they depend on the
// quality alone, so equal tables prove that both encoders used the same setting.
TEST(JpegCodec, QualityComesFromAFloatPropertyClampedToOneAndZero) {
  ASSERT_TRUE(HaveTool("cjpeg"));
  const std::string dir = TempDirectory();
  bitmap_t b = MakePicture(64, 48, false);
  struct Case {
    const char* name;
    float quality;
    bool asInteger;
    // 1.5 is clamped to 1 and matches 100; -0.2 is clamped to 0 and matches 1, the lowest quality
    // libjpeg accepts. An integer property is ignored, so "qint" gets the same 90 as a save
    // without properties.
    int cjpegQuality;
  } cases[] = {{"q15", 1.5f, false, 100},
               {"qneg", -0.2f, false, 1},
               {"qint", 0.5f, true, 90},
               {"q75", 0.75f, false, 75},
               {"none", -1, false, 90}};
  ASSERT_EQ(SaveFile(dir + "/src.bmp", b, io::kCLSID_ImageIO_BMP), com::S_OK);
  ASSERT_TRUE(Shell("convert '" + dir + "/src.bmp' '" + dir + "/src.ppm'"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qd::property::IPropertySet* p = nullptr;
    // The limit of -0.5 lets the -0.2 case through as a real property, while -1 marks the case
    // that passes no property set.
    if (c.quality >= -0.5f) {
      p = NewProperties();
      if (c.asInteger) {
        SetUInt32(p, "QUALITY", 50);
      } else {
        SetFloat(p, "QUALITY", c.quality);
      }
    }
    const std::string ours = dir + "/" + c.name + ".jpg";
    ASSERT_EQ(SaveFile(ours, b, io::kCLSID_ImageIO_JPEG, p), com::S_OK);
    if (p) p->Release();
    const std::string theirs = dir + "/" + c.name + "_cjpeg.jpg";
    // -baseline caps table entries at 255. At quality 1 the scaled entries exceed that, and the
    // tables would differ without the cap.
    ASSERT_TRUE(Shell("cjpeg -quality " + std::to_string(c.cjpegQuality) + " -baseline -outfile '" + theirs +
                      "' '" + dir + "/src.ppm'"));
    EXPECT_EQ(LumaTable(ours), LumaTable(theirs));
  }
}

TEST(JpegCodec, SavedStillsDecodeElsewhereToThePicture) {
  ASSERT_TRUE(HaveTool("djpeg"));
  const std::string dir = TempDirectory();
  qd::property::IPropertySet* best = NewProperties();
  SetFloat(best, "QUALITY", 1.0f);
  // Studio-range YUV grabs come out at full range: black is 0 and white 255.
  struct Flat {
    std::uint8_t y, u, v;
    std::uint8_t r, g, b;
  } flats[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0}};
  for (const Flat& f : flats) {
    const std::string path = dir + "/flat.jpg";
    ASSERT_EQ(SaveFile(path, Yuy2(32, 16, f.y, f.u, f.v), io::kCLSID_ImageIO_JPEG, best), com::S_OK);
    ASSERT_TRUE(Shell("djpeg -pnm -outfile '" + path + ".ppm' '" + path + "'"));
    const std::vector<std::uint8_t> rgba = PilRgba(path + ".ppm");
    // PilRgba returns nothing when PIL cannot read the file, so the size is settled before
    // indexing. Pixel 40 is column 8 of the second row.
    ASSERT_EQ(rgba.size(), 32u * 16 * 4);
    EXPECT_NEAR(rgba[4 * 40], f.r, 2) << int(f.y);
    EXPECT_NEAR(rgba[4 * 40 + 1], f.g, 2) << int(f.y);
    EXPECT_NEAR(rgba[4 * 40 + 2], f.b, 2) << int(f.y);
  }
  // RGB and ink pictures, checked against what PIL reads back.
  bitmap_t rgb = MakePicture(96, 64, false);
  rgb.fourcc = 22;
  // Replaces the red byte (offset 2 in B, G, R, A order) with a smooth ramp that peaks at 95 + 63
  // = 158 and so never wraps.
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 96; ++x)
      rgb.planes[0][y * rgb.rowBytes[0] + 4 * x + 2] = static_cast<std::uint8_t>(x + y);
  ASSERT_EQ(SaveFile(dir + "/rgb.jpg", rgb, io::kCLSID_ImageIO_JPEG, best), com::S_OK);
  EXPECT_TRUE(Shell("identify '" + dir + "/rgb.jpg' > /dev/null"));
  EXPECT_LE(MaxDifference(PilRgba(dir + "/rgb.jpg"), ToRgba(rgb), nullptr), 8);
  bitmap_t ink;
  ink.width = 24, ink.height = 16, ink.fourcc = fmt::CMYK, ink.bytesPerPixel = 4;
  ink.SetStride(4);
  ink.Allocate(0);
  // A row is 24 * 4 = 96 bytes and needs no padding, so one running index covers the picture. The
  // four inks become 10, 70, 130 and 190.
  for (std::uint32_t i = 0; i < 24 * 16 * 4; ++i)
    ink.planes[0][i] = static_cast<std::uint8_t>((i % 4) * 60 + 10);
  ASSERT_EQ(SaveFile(dir + "/ink.jpg", ink, io::kCLSID_ImageIO_JPEG, best), com::S_OK);
  bitmap_t back;
  ASSERT_EQ(LoadFile(dir + "/ink.jpg", &back), com::S_OK);
  EXPECT_EQ(back.fourcc, fmt::CMYB) << "written with the Adobe segment";
  const std::string script =
      std::string(kPython) +
      " -c \"import sys, numpy as np; from PIL import Image; im = Image.open(sys.argv[1]); "
      "a = np.array(im).astype(int); sys.exit(0 if im.mode == 'CMYK' and "
      "abs(a - np.array([10, 70, 130, 190])).max() <= 2 else 1)\" '" +
      dir + "/ink.jpg'";
  EXPECT_TRUE(Shell(script)) << "PIL reads the ink as it was";
  // CMYB holds the inks inverted, so the first pixel reads about 245, 185, 125 and 65.
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(back.planes[0][i], 255 - (i * 60 + 10), 2);
  best->Release();

  qd::property::IPropertySet* p = NewProperties();
  // Asks for a target that cannot be reached from format 23. The pixels stay unfilled because only
  // the refusal matters.
  SetUInt32(p, "FORMAT", 20);
  bitmap_t odd;
  odd.width = 4, odd.height = 4, odd.fourcc = 23, odd.bytesPerPixel = 2;
  odd.SetStride(4);
  odd.Allocate(0);
  EXPECT_EQ(SaveFile(dir + "/odd.jpg", odd, io::kCLSID_ImageIO_JPEG, p), io::kErrUnsupported);
  p->Release();
}

TEST(JpegCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  for (const Fixture& f : Fixtures("jpeg"))
    if (f.name == "jpeg_progressive" || f.name == "jpeg_cmyk_adobe")
      ExpectDamageHandled(io::kCLSID_ImageIO_JPEG, ReadBytes(f.file), 97);
}

}  // namespace
