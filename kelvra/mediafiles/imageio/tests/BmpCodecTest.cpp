/*
 * Checks loading and saving of Windows bitmaps through the helpers of ImageTestSupport.h. Bmp
 * builds files in memory with chosen header fields, wrong ones included, so a test can name the
 * exact pixels or error code it expects. Other tests load fixture files, or save to a temporary
 * directory, reload, and compare with what PIL reads. Pixel addresses rows as they are stored, and
 * in a bottom-up bitmap stored row 0 is the bottom of the picture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImageTestSupport.h"
#include "base/ByteOrder.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/PixelFormat.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;
namespace bytes = base::bytes;

// A Windows bitmap file: 40-byte header, a palette of `colours` entries and
// the pixel data, which starts at `dataOffset` (0: right behind the palette).
std::vector<std::uint8_t> Bmp(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression,
                              const std::vector<std::uint32_t>& palette,
                              const std::vector<std::uint8_t>& data, std::uint32_t xPerMetre = 0,
                              std::uint32_t yPerMetre = 0, std::uint32_t colours = 0xFFFFFFFF,
                              std::uint32_t dataOffset = 0) {
  // 14 bytes of file header and 40 of info header come first; with two palette entries that makes
  // 62 bytes, where the pixels start by default.
  std::vector<std::uint8_t> file(54 + 4 * palette.size());
  const auto offset = dataOffset ? dataOffset : static_cast<std::uint32_t>(file.size());
  std::uint8_t* p = file.data();
  p[0] = 'B', p[1] = 'M';
  p = bytes::PutLE32(p + 2, static_cast<std::uint32_t>(file.size() + data.size()));
  p = bytes::PutLE32(p, 0);
  p = bytes::PutLE32(p, offset);
  p = bytes::PutLE32(p, 40);
  p = bytes::PutLE32(p, static_cast<std::uint32_t>(w));
  p = bytes::PutLE32(p, static_cast<std::uint32_t>(h));
  p = bytes::PutLE16(p, 1);
  p = bytes::PutLE16(p, bits);
  p = bytes::PutLE32(p, compression);
  p = bytes::PutLE32(p, static_cast<std::uint32_t>(data.size()));
  p = bytes::PutLE32(p, xPerMetre);
  p = bytes::PutLE32(p, yPerMetre);
  // 0xFFFFFFFF stands for the palette's real size; another value goes into the header even when it
  // disagrees with the palette.
  p = bytes::PutLE32(p, colours == 0xFFFFFFFF ? static_cast<std::uint32_t>(palette.size()) : colours);
  p = bytes::PutLE32(p, 0);
  for (std::uint32_t entry : palette) p = bytes::PutLE32(p, entry);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::uint32_t Pixel(const bitmap_t& b, std::uint32_t x, std::uint32_t storedRow) {
  std::uint32_t v;
  std::memcpy(&v, b.planes[0] + static_cast<std::size_t>(storedRow) * b.rowBytes[0] + 4 * x, 4);
  return v;
}

TEST(BmpCodec, LoadsToolMadeFilesToThePixelsOthersRead) {
  ExpectFixturesLoad("bmp", io::kErrUnsupported, [](const Fixture& f, const bitmap_t& b) {
    const bool topDown = f.name == "bmp_topdown";
    EXPECT_EQ((b.flags & bitmap_t::kBottomUp) != 0, !topDown);
    // The || binds tighter than the ?:, so 24-bit files and the top-down one must give 20, the
    // others 21.
    EXPECT_EQ(b.fourcc, f.note.rfind("24 bits", 0) == 0 || topDown ? 20u : 21u);
  });
}

TEST(BmpCodec, AspectFromTheFileOrFromKnownSizes) {
  // The table expects two readings of the x and y fields. 3:4, 9:16 and 1000:1850 are the display
  // aspect itself, y / x. 2835:2835 and 2000:1000 are pixel densities that scale the picture's
  // shape: 720 / 480 * 1 is 1.5, and 100 / 50 * 1000 / 2000 is 1. With both 0, the known sizes
  // give 4:3 and 720 x 486 gives its plain width over height.
  struct Case {
    std::int32_t w, h;
    std::uint32_t x, y;
    float aspect;
  } cases[] = {
      {720, 480, 0, 0, 4.0f / 3},     {720, 576, 0, 0, 4.0f / 3},   {640, 480, 0, 0, 4.0f / 3},
      {720, 486, 0, 0, 720.0f / 486}, {720, 480, 3, 4, 4.0f / 3},   {720, 480, 9, 16, 16.0f / 9},
      {720, 480, 1000, 1850, 1.85f},  {720, 480, 2835, 2835, 1.5f}, {100, 50, 2000, 1000, 1.0f},
  };
  for (const Case& c : cases) {
    const std::uint32_t row = (3 * c.w + 3) & ~3;
    bitmap_t b;
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_BMP,
                        Bmp(c.w, c.h, 24, 0, {}, std::vector<std::uint8_t>(row * c.h), c.x, c.y), &b),
              com::S_OK);
    EXPECT_FLOAT_EQ(b.displayAspect, c.aspect) << c.w << "x" << c.h << " " << c.x << ":" << c.y;
  }
  // A saved still keeps its display aspect through save and load.
  const std::string dir = TempDirectory();
  for (float aspect : {4.0f / 3, 16.0f / 9, 1.85f}) {
    bitmap_t b = MakePicture(720, 480, false);
    b.displayAspect = aspect;
    ASSERT_EQ(SaveFile(dir + "/a.bmp", b, io::kCLSID_ImageIO_BMP), com::S_OK);
    bitmap_t back;
    ASSERT_EQ(LoadFile(dir + "/a.bmp", &back), com::S_OK);
    // The header holds whole numbers, so a ratio may come back slightly off.
    EXPECT_NEAR(back.displayAspect, aspect, 0.001) << aspect;
  }
}

TEST(BmpCodec, PalettesHeadersAndRunsAreCheckedAgainstTheFile) {
  // Rows are padded to four bytes and the top bit is the leftmost pixel: 0x80 holds indexes 1, 0
  // and 0x40 holds 0, 1.
  const std::vector<std::uint8_t> twoRows = {0x80, 0, 0, 0, 0x40, 0, 0, 0};  // 1-bit, 2 x 2
  {  // A colour count above what 1 bit can index is cut to 2.
    bitmap_t b;
    ASSERT_EQ(
        LoadBytes(io::kCLSID_ImageIO_BMP, Bmp(2, 2, 1, 0, {0x000000FF, 0x0000FF00}, twoRows, 0, 0, 300), &b),
        com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF00FF00u) << "alpha bytes all 0: opaque";
    EXPECT_EQ(Pixel(b, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(b, 1, 1), 0xFF00FF00u);
  }
  {  // Palette alpha is kept when any entry has some.
    bitmap_t b;
    // One entry with alpha is enough: entry 0 then keeps its alpha of 0 instead of turning opaque.
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_BMP, Bmp(2, 2, 1, 0, {0x000000FF, 0x8000FF00}, twoRows), &b),
              com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0x8000FF00u);
    EXPECT_EQ(Pixel(b, 1, 0), 0x000000FFu);
  }
  // Each file must be refused with the code beside it. Offset 58 lies inside the palette, which
  // ends at 62. The 10-bit case passes its three colour masks as the palette, since they take that
  // place in the file. The run of 5 exceeds a row of 2 padded to 4, and the delta moves 3 rows in
  // a picture of 2.
  struct Refusal {
    const char* what;
    std::vector<std::uint8_t> file;
    com::HRESULT result;
  } refusals[] = {
      {"pixels inside the palette", Bmp(2, 2, 1, 0, {1, 2}, twoRows, 0, 0, 2, 58), io::kErrUnsupported},
      {"pixels inside the header", Bmp(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16), 0, 0, 0, 20),
       io::kErrUnsupported},
      {"two planes",
       [&] {
         auto f = Bmp(2, 2, 24, 0, {}, std::vector<std::uint8_t>(16));
         // Byte 26 is the low byte of the plane count, which the format fixes at 1.
         f[26] = 2;
         return f;
       }(),
       io::kErrUnsupported},
      {"zero width", Bmp(0, 2, 24, 0, {}, {}), io::kErrUnsupported},
      {"RLE8 with 4 bits", Bmp(2, 2, 4, 1, {}, {}), io::kErrUnsupported},
      {"32-bit bit fields", Bmp(2, 2, 32, 3, {}, std::vector<std::uint8_t>(28)), io::kErrUnsupported},
      {"a 10-bit mask", Bmp(2, 2, 16, 3, {0x3FF, 0xFC00, 0}, std::vector<std::uint8_t>(8), 0, 0, 0),
       io::kErrBadArgument},
      {"odd YUY2", Bmp(3, 2, 16, qd::bitmap::FourCC("YUY2"), {}, std::vector<std::uint8_t>(12)),
       io::kErrUnsupported},
      {"not BM", {'B', 'A', 0, 0}, io::kErrNotRecognised},
      {"a run past the padded row", Bmp(2, 2, 8, 1, {0, 0}, {5, 1, 0, 1}, 0, 0, 2), io::kErrRunLength},
      {"a delta past the picture", Bmp(2, 2, 8, 1, {0, 0}, {0, 2, 0, 3, 0, 1}, 0, 0, 2), io::kErrRunLength},
  };
  for (const Refusal& r : refusals) {
    bitmap_t b;
    EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_BMP, r.file, &b), r.result) << r.what;
  }
  {  // RLE8: a run that fills a row is counted once; absolute runs take a byte per pixel.
    const std::vector<std::uint32_t> palette = {0x10, 0x20, 0x30, 0x40};
    const std::vector<std::uint8_t> data = {3, 1, 0, 0,  // row 0: a full row, then end of line
                                            0, 3, 2, 3, 1, 0,
                                            0, 0,               // row 1: absolute 2 3 1 (padded), end of line
                                            2, 3, 1, 2, 0, 1};  // row 2: runs, end of picture
    bitmap_t b;
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_BMP, Bmp(3, 3, 8, 1, palette, data), &b), com::S_OK);
    // The run 3,1 gives entry 1 three times, 0x20; the absolute indexes 2 3 1 give 0x30 0x40 0x20;
    // the runs 2,3 and 1,2 give 0x40 0x40 0x30.
    const std::uint32_t expected[3][3] = {{0x20, 0x20, 0x20}, {0x30, 0x40, 0x20}, {0x40, 0x40, 0x30}};
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(Pixel(b, x, y), 0xFF000000u | expected[y][x]) << x << "," << y;
  }
}

TEST(BmpCodec, SavedFilesOpenElsewhereAndReload) {
  ASSERT_TRUE(HaveTool("identify"));
  const std::string dir = TempDirectory();
  bitmap_t rgb = MakePicture(45, 29, false);
  // Marks the picture as a format that must be saved with 24 bits, without alpha.
  rgb.fourcc = 22;
  bitmap_t rgba = MakePicture(45, 29, true);
  bitmap_t yuv;
  yuv.width = 46, yuv.height = 4, yuv.fourcc = qd::bitmap::FourCC("YUY2"), yuv.bytesPerPixel = 2;
  yuv.SetStride(16);
  yuv.Allocate(0);
  // The values reach 16 + 2 * 91 + 3 = 201, so no byte wraps, and neighbouring rows differ, so
  // rows in the wrong order show.
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t i = 0; i < 92; ++i)
      yuv.planes[0][y * yuv.rowBytes[0] + i] = static_cast<std::uint8_t>(16 + 2 * i + y);
  qd::property::IPropertySet* asYuy2 = NewProperties();
  SetUInt32(asYuy2, "FORMAT", qd::bitmap::FourCC("YUY2"));

  // bits is the depth expected in the file, fourccBack the format expected on reload. Without the
  // FORMAT property the YUY2 picture is saved as 24-bit RGB.
  struct Case {
    const char* name;
    const bitmap_t* bitmap;
    qd::property::IPropertySet* properties;
    std::uint16_t bits;
    std::uint32_t fourccBack;
  } cases[] = {
      {"rgb", &rgb, nullptr, 24, 20},
      {"rgba", &rgba, nullptr, 32, 21},
      {"yuv_as_rgb", &yuv, nullptr, 24, 20},
      {"yuv", &yuv, asYuy2, 16, qd::bitmap::FourCC("YUY2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".bmp";
    ASSERT_EQ(SaveFile(path, *c.bitmap, io::kCLSID_ImageIO_BMP, c.properties), com::S_OK);
    const std::vector<std::uint8_t> file = ReadBytes(path);
    EXPECT_EQ(bytes::GetLE16(file.data() + 28), c.bits);
    // Rows are rounded up to 32 bits: 45 pixels of 24 bits are 1080 bits, so 34 words or 136
    // bytes, and 29 rows give a file of 3998 bytes.
    const std::uint32_t rowBytes = (c.bits * c.bitmap->width + 31) / 32 * 4;
    EXPECT_EQ(file.size(), 54 + rowBytes * c.bitmap->height);
    bitmap_t back;
    ASSERT_EQ(LoadFile(path, &back), com::S_OK);
    EXPECT_EQ(back.fourcc, c.fourccBack);
    if (c.properties == asYuy2) {
      // The file comes back bottom-up, so stored row 3 is compared with source row 0; 92 bytes,
      // two a pixel, leave out the padding.
      for (std::uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(
            std::memcmp(back.planes[0] + (3 - y) * back.rowBytes[0], yuv.planes[0] + y * yuv.rowBytes[0], 92),
            0);
      continue;
    }
    EXPECT_TRUE(Shell("identify '" + path + "' > /dev/null 2>&1"));
    const std::vector<std::uint8_t> pil = PilRgba(path);
    std::vector<std::uint8_t> ours = ToRgba(back);
    // Saving loses nothing here, so rgb and rgba must equal their source, alpha included. This has
    // to come before the alpha in ours is overwritten for the comparison with PIL.
    EXPECT_EQ(MaxDifference(ToRgba(back), c.bitmap == &yuv ? ours : ToRgba(*c.bitmap), nullptr), 0);
    if (c.bits == 32) {
      for (std::size_t i = 3; i < ours.size(); i += 4) ours[i] = 255;  // PIL shows 32-bit files opaque
    }
    EXPECT_EQ(MaxDifference(pil, ours, nullptr), 0);
  }
  asYuy2->Release();
  bitmap_t unsupported = MakePicture(4, 4, false);
  qd::property::IPropertySet* p = NewProperties();
  SetUInt32(p, "FORMAT", 36);
  EXPECT_EQ(SaveFile(dir + "/x.bmp", unsupported, io::kCLSID_ImageIO_BMP, p), io::kErrUnsupported);
  p->Release();
}

TEST(BmpCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  // Only the four named fixtures are damaged; renaming one drops it from the test without a
  // failure.
  for (const Fixture& f : Fixtures("bmp")) {
    if (f.name == "bmp_im_rle8" || f.name == "bmp_rle4" || f.name == "bmp_ff_rgb565le" ||
        f.name == "bmp_im_4")
      ExpectDamageHandled(io::kCLSID_ImageIO_BMP, ReadBytes(f.file), 5);
  }
}

}  // namespace
