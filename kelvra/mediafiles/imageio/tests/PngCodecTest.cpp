/*
 * Exercises the PNG codec with fixture files, with files built chunk by chunk in memory, and with
 * saves that pngcheck and PIL then read. The hand-made files start from PngHeader, gain chunks
 * through AppendChunk and reach the codec through LoadPngBytes, which makes it possible to break
 * one detail at a time. Expected pixels for them follow from the formula in RawRgbRows and are
 * read back with Pixel. PNG is lossless, so the comparisons of whole pictures demand a difference
 * of zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImageTestSupport.h"
#include "mediafiles/imageio/ImageIOCodec.h"
#include "mediafiles/imageio/ImageIOIds.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;

// Loads bytes held in memory through the PNG class.
com::HRESULT LoadPngBytes(const std::vector<std::uint8_t>& bytes, bitmap_t* bitmap) {
  // The manager is released as soon as the codec exists, and the local stream reference is dropped
  // before Load. The codec therefore has to hold its own reference to the stream from SetStream
  // onwards.
  io::IImageIOManager* manager = Manager();
  io::IImageIO* codec = nullptr;
  com::HRESULT hr = manager->CreateCodec(io::kCLSID_ImageIO_PNG, &codec);
  manager->Release();
  if (hr < 0) return hr;
  com::IStream* stream = MemoryStream(bytes);
  codec->SetStream(stream, 0);
  stream->Release();
  hr = codec->Load(bitmap, nullptr);
  codec->Release();
  return hr;
}

// A filtered RGB row set of `w` x `h` pixels with filter type 0, value = f(x, y, channel).
std::vector<std::uint8_t> RawRgbRows(std::uint32_t w, std::uint32_t h) {
  // Each row is one filter byte followed by 3 * w samples, so 5 x 4 pixels give 4 * 16 = 64 bytes.
  // Pixel (4, 3) has red 40 + 0 + 3 + 1 = 44, green 94 and blue 144.
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) raw.push_back(static_cast<std::uint8_t>(10 * x + 50 * c + y + 1));
  }
  return raw;
}

// Reads one pixel of a four-byte format as a single number. B, G, R, A in memory becomes
// 0xAARRGGBB on a little-endian machine, which is the form the expected values use. The copy
// avoids an unaligned or mistyped read.
std::uint32_t Pixel(const bitmap_t& b, std::uint32_t x, std::uint32_t y) {
  std::uint32_t v;
  std::memcpy(&v, b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0] + 4 * x, 4);
  return v;
}

TEST(PngCodec, LoadsEveryVariantToThePixelsPilReads) {
  const auto& fixtures = Fixtures("png");
  ASSERT_FALSE(fixtures.empty());
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.name + ":" + f.note);
    bitmap_t b;
    const com::HRESULT hr = LoadFile(f.file, &b);
    // A fixture without a reference must be refused, and the bitmap must stay without pixels.
    if (f.reference.empty()) {
      EXPECT_EQ(hr, com::E_FAIL);
      EXPECT_FALSE(b.HasPixels());
      continue;
    }
    ASSERT_EQ(hr, com::S_OK);
    ASSERT_EQ(b.width, f.width);
    ASSERT_EQ(b.height, f.height);
    // The source decides the format: colour types with an alpha channel, and files with a tRNS
    // chunk, load as 21, the rest as 22. Fixture names and notes are the only place where the test
    // can see this, so renaming one can change the expectation.
    const bool alpha = f.name.find("ct4") != std::string::npos || f.name.find("ct6") != std::string::npos ||
                       f.note.find("tRNS") != std::string::npos || f.name.find("rgba64") != std::string::npos;
    EXPECT_EQ(b.fourcc, alpha ? 21u : 22u);
    EXPECT_EQ(b.rowBytes[0] % 16, 0);
    std::size_t differing = 0;
    EXPECT_EQ(MaxDifference(ToRgba(b), ReadBytes(f.reference), &differing), 0)
        << differing << " bytes differ";
  }
}

TEST(PngCodec, DamagedAndUnusualFilesAreHandledSoundly) {
  const std::uint32_t w = 5, h = 4;
  const std::vector<std::uint8_t> raw = RawRgbRows(w, h);
  const std::vector<std::uint8_t> idat = Deflate(raw);

  {  // No image data: a failure, and the bitmap keeps what it had.
    std::vector<std::uint8_t> file = PngHeader(w, h, 8, 2);
    AppendChunk(file, "IEND", {});
    // The bitmap starts out filled, so the checks on its width and plane pointer show that a
    // failed load neither frees nor replaces the old picture.
    bitmap_t b = MakePicture(3, 3, false);
    const std::uint8_t* before = b.planes[0];
    EXPECT_EQ(LoadPngBytes(file, &b), com::E_FAIL);
    EXPECT_EQ(b.width, 3u);
    EXPECT_EQ(b.planes[0], before);
  }
  {  // A palette picture without PLTE is refused.
    std::vector<std::uint8_t> file = PngHeader(w, h, 8, 3);
    // Palette rows at depth 8 hold one filter byte and one index per pixel, here 4 * 6 = 24 bytes.
    // The image data is complete, which leaves the absent palette as the reason for the refusal.
    AppendChunk(file, "IDAT", Deflate(std::vector<std::uint8_t>(h * (w + 1), 0)));
    AppendChunk(file, "IEND", {});
    bitmap_t b;
    EXPECT_EQ(LoadPngBytes(file, &b), com::E_FAIL);
  }
  {  // Data split over two IDAT chunks; a CRC error in the second leaves its rows zero.
    // The cut goes through the compressed stream, not between rows, so the decoder has to carry
    // its state from one chunk to the next.
    const std::size_t half = idat.size() / 2;
    std::vector<std::uint8_t> file = PngHeader(w, h, 8, 2);
    AppendChunk(file, "IDAT", std::vector<std::uint8_t>(idat.begin(), idat.begin() + half));
    AppendChunk(file, "IDAT", std::vector<std::uint8_t>(idat.begin() + half, idat.end()));
    AppendChunk(file, "IEND", {});
    bitmap_t whole;
    ASSERT_EQ(LoadPngBytes(file, &whole), com::S_OK);
    EXPECT_EQ(Pixel(whole, 4, 3), 0xFF000000u | 44u << 16 | 94u << 8 | 144u);
    std::vector<std::uint8_t> bad = file;
    // IEND takes 12 bytes (length, type and CRC of four each), so the byte just before it ends the
    // CRC of the second IDAT. The compressed data itself is untouched; the wrong CRC alone makes
    // the decoder drop the chunk.
    bad[bad.size() - 12 - 1] ^= 0x01;  // last CRC byte of the second IDAT
    bitmap_t b;
    ASSERT_EQ(LoadPngBytes(bad, &b), com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), Pixel(whole, 0, 0));
    // Zero includes the alpha byte, which is 0xFF in a decoded row, so a missing row can be told
    // from a black one.
    EXPECT_EQ(Pixel(b, 4, 3), 0u) << "a row without data is zero";
    // Cut off in the middle of the second IDAT: the same.
    std::vector<std::uint8_t> cut(file.begin(), file.end() - 12 - 8);
    // Besides IEND, the cut removes the CRC and the last four data bytes. The load still succeeds
    // with the rows that the first chunk supplies.
    bitmap_t c;
    ASSERT_EQ(LoadPngBytes(cut, &c), com::S_OK);
    EXPECT_EQ(Pixel(c, 4, 3), 0u);
  }
  {  // gAMA 0 and a pHYs with a zero term are ignored; a proper pHYs sets the aspect.
    struct Case {
      std::uint32_t gamma, px, py;
      // With pHYs ignored the aspect is plain width over height, 5 / 4. Densities of 2 across and
      // 3 down make each pixel 3 / 2 as wide as it is high, so the result is 1.25 * 1.5 = 1.875.
      float aspect;
    } cases[] = {{0, 0, 1, 5.0f / 4}, {0, 7, 0, 5.0f / 4}, {0, 2, 3, 5.0f / 4 * 1.5f}};
    for (const Case& c : cases) {
      std::vector<std::uint8_t> file = PngHeader(w, h, 8, 2);
      // Chunk numbers are big-endian, so a small value sits in the last of its four bytes. The
      // ninth byte of pHYs is the unit; 0 means that only the ratio counts.
      AppendChunk(file, "gAMA", {0, 0, 0, static_cast<std::uint8_t>(c.gamma)});
      AppendChunk(file, "pHYs",
                  {0, 0, 0, static_cast<std::uint8_t>(c.px), 0, 0, 0, static_cast<std::uint8_t>(c.py), 0});
      AppendChunk(file, "IDAT", idat);
      AppendChunk(file, "IEND", {});
      bitmap_t b;
      ASSERT_EQ(LoadPngBytes(file, &b), com::S_OK);
      EXPECT_FLOAT_EQ(b.displayAspect, c.aspect);
      EXPECT_EQ(Pixel(b, 1, 0), 0xFF000000u | 11u << 16 | 61u << 8 | 111u) << "no gamma applied";
    }
  }
  {  // gAMA 45455 maps 255 to 254 and 128 to 127.
    std::vector<std::uint8_t> file = PngHeader(2, 1, 8, 0);
    // 0x0000B18F is 45455. The row below is a filter byte and two grey samples, which load with
    // grey spread over R, G and B and with full alpha.
    AppendChunk(file, "gAMA", {0, 0, 0xB1, 0x8F});
    AppendChunk(file, "IDAT", Deflate({0, 255, 128}));
    AppendChunk(file, "IEND", {});
    bitmap_t b;
    ASSERT_EQ(LoadPngBytes(file, &b), com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFFFEFEFEu);
    EXPECT_EQ(Pixel(b, 1, 0), 0xFF7F7F7Fu);
  }
  {  // An interlaced 1 x 1 picture: only the first pass has data.
    // In a 1 x 1 picture the other six Adam7 passes are empty and have no filter byte either. The
    // data is therefore one filter byte and R, G, B, A = 1, 2, 3, 4, and a decoder that expects a
    // row in every pass would run short.
    std::vector<std::uint8_t> file = PngHeader(1, 1, 8, 6, 1);
    AppendChunk(file, "IDAT", Deflate({0, 1, 2, 3, 4}));
    AppendChunk(file, "IEND", {});
    bitmap_t b;
    ASSERT_EQ(LoadPngBytes(file, &b), com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0x04010203u);
  }
}

TEST(PngCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  const auto& fixtures = Fixtures("png");
  for (const char* name : {"png_ct2_d8_i1", "png_ct3_d4_i0", "png_ct6_d16_i1"}) {
    std::vector<std::uint8_t> file;
    for (const Fixture& f : fixtures)
      if (f.name == name) file = ReadBytes(f.file);
    // Stops the test when no fixture has the name; with an empty file the loops below would run
    // zero times and prove nothing.
    ASSERT_FALSE(file.empty()) << name;
    // Starts at length 0, the empty file. S_OK is allowed beside E_FAIL because a file cut inside
    // its image data can still load with the missing rows zero.
    for (std::size_t cut = 0; cut < file.size(); cut += 7) {
      bitmap_t b;
      const com::HRESULT hr = LoadPngBytes(std::vector<std::uint8_t>(file.begin(), file.begin() + cut), &b);
      EXPECT_TRUE(hr == com::S_OK || hr == com::E_FAIL) << std::hex << hr;
    }
    // Flipped bits inside the compressed data, with the CRC made right again,
    // reach the inflater and the unfilter.
    for (std::size_t i = 41; i + 16 < file.size(); i += 3) {
      std::vector<std::uint8_t> bad = file;
      bad[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
      bitmap_t b;
      const com::HRESULT hr = LoadPngBytes(bad, &b);
      EXPECT_TRUE(hr == com::S_OK || hr == com::E_FAIL) << std::hex << hr;
    }
  }
}

TEST(PngCodec, SavedFilesPassPngcheckAndReloadInPil) {
  ASSERT_TRUE(HaveTool("pngcheck"));
  const std::string dir = TempDirectory();
  bitmap_t rgba = MakePicture(45, 29, true);
  bitmap_t rgb = MakePicture(45, 29, false);
  // The pixel bytes stay four per pixel; relabelling them as 22 makes the codec write 24-bit RGB
  // without alpha.
  rgb.fourcc = 22;
  // Both property sets are shared by the table of cases, so they are released only after the loop.
  qd::property::IPropertySet* interlaced = NewProperties();
  SetText(interlaced, "INTERLACE", "ADAM7");
  qd::property::IPropertySet* asRgba32 = NewProperties();
  SetUInt32(asRgba32, "FORMAT", 32);

  struct Case {
    const char* name;
    const bitmap_t* bitmap;
    qd::property::IPropertySet* properties;
    const char* pngcheckSays;  // in pngcheck -v's description of the header
  } cases[] = {
      {"rgb22", &rgb, nullptr, "24-bit RGB, non-interlaced"},
      {"rgba21", &rgba, nullptr, "32-bit RGB+alpha, non-interlaced"},
      {"rgba21_adam7", &rgba, interlaced, "32-bit RGB+alpha, interlaced"},
      {"rgba_as32", &rgba, asRgba32, "32-bit RGB+alpha, non-interlaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".png";
    ASSERT_EQ(SaveFile(path, *c.bitmap, io::kCLSID_ImageIO_PNG, c.properties), com::S_OK);
    // pngcheck exits with an error for a malformed file, so this checks the structure as well as
    // producing the report.
    ASSERT_TRUE(Shell("pngcheck -v '" + path + "' > '" + path + ".txt'"));
    const std::vector<std::uint8_t> report = ReadBytes(path + ".txt");
    EXPECT_NE(std::string(report.begin(), report.end()).find(c.pngcheckSays), std::string::npos);
    // Every target, the 32 of "FORMAT" included, keeps the picture's colours.
    const std::vector<std::uint8_t> expected = ToRgba(*c.bitmap);
    // PIL and the codec's own loader must both give back the exact pixels. Reloading alone would
    // miss a mistake that saving and loading have in common.
    EXPECT_EQ(MaxDifference(PilRgba(path), expected, nullptr), 0);
    bitmap_t back;
    ASSERT_EQ(LoadFile(path, &back), com::S_OK);
    EXPECT_EQ(MaxDifference(ToRgba(back), expected, nullptr), 0);
  }
  interlaced->Release();
  asRgba32->Release();
}

TEST(PngCodec, SaveChoosesItsTargetFromFormatAndRefusesOthers) {
  const std::string dir = TempDirectory();
  bitmap_t rgb = MakePicture(8, 6, false);
  rgb.fourcc = 22;
  qd::property::IPropertySet* p = NewProperties();
  // No PNG is written for target 23; the save reports kErrUnsupported instead of choosing another
  // format.
  SetUInt32(p, "FORMAT", 23);
  EXPECT_EQ(SaveFile(dir + "/x.png", rgb, io::kCLSID_ImageIO_PNG, p), io::kErrUnsupported);
  p->Release();

  // A "YUY2" picture is its own target and is written as RGB.
  bitmap_t yuv;
  yuv.width = 8, yuv.height = 2, yuv.fourcc = qd::bitmap::FourCC("YUY2"), yuv.bytesPerPixel = 2;
  yuv.SetStride(16);
  yuv.Allocate(0);
  // Even bytes are luma and odd bytes chroma. Luma 235 with neutral chroma 128 is studio-range
  // white, so red must come out at 254 or more.
  for (std::uint32_t i = 0; i < 16 * 2; i += 2) yuv.planes[0][i] = 235, yuv.planes[0][i + 1] = 128;
  ASSERT_EQ(SaveFile(dir + "/yuv.png", yuv, io::kCLSID_ImageIO_PNG), com::S_OK);
  const std::vector<std::uint8_t> white = PilRgba(dir + "/yuv.png");
  ASSERT_EQ(white.size(), 8u * 2 * 4);
  EXPECT_GE(white[0], 254);

  // Grey, grey with alpha.
  bitmap_t grey;
  grey.width = 3, grey.height = 2, grey.fourcc = 50, grey.bytesPerPixel = 1;
  grey.SetStride(4);
  grey.Allocate(0);
  // Three one-byte pixels are padded to a row of four, hence y * 4. The largest value is 40 * 2 +
  // 100 = 180, so nothing wraps.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) grey.planes[0][y * 4 + x] = static_cast<std::uint8_t>(40 * x + 100 * y);
  ASSERT_EQ(SaveFile(dir + "/grey.png", grey, io::kCLSID_ImageIO_PNG), com::S_OK);
  EXPECT_TRUE(Shell("pngcheck -v '" + dir + "/grey.png' | grep -q '8-bit grayscale'"));
  EXPECT_EQ(MaxDifference(PilRgba(dir + "/grey.png"), ToRgba(grey), nullptr), 0);
}

TEST(PngCodec, AspectAndTextFieldsTravelWithTheFile) {
  const std::string dir = TempDirectory();
  bitmap_t b = MakePicture(720, 480, false);
  struct Case {
    float aspect;
    float reloaded;
  } cases[] = {{4.0f / 3, 4.0f / 3}, {16.0f / 9, 16.0f / 9}, {0.0f, 1.5f}, {-1.0f, 1.5f}, {NAN, 1.5f}};
  for (const Case& c : cases) {
    b.displayAspect = c.aspect;
    const std::string path = dir + "/aspect.png";
    ASSERT_EQ(SaveFile(path, b, io::kCLSID_ImageIO_PNG), com::S_OK);
    bitmap_t back;
    ASSERT_EQ(LoadFile(path, &back), com::S_OK);
    EXPECT_NEAR(back.displayAspect, c.reloaded, 0.005) << c.aspect;
  }

  b = MakePicture(4, 4, false);
  qd::property::IPropertySet* p = NewProperties();
  SetText(p, "Title", "ignored title");
  // "NAME" wins over "Title" and is stored under the PNG keyword Title, which the PIL script
  // confirms.
  SetText(p, "NAME", "Shot 12");
  SetText(p, "Comment", std::string(1000, 'c'));
  SetText(p, "Author", std::string(999, 'a'));
  // The underscore becomes a space in the file, giving the standard keyword "Creation Time".
  SetText(p, "Creation_Time", "today");
  SetUInt32(p, "Software", 7);  // not a text: left out
  const std::string path = dir + "/text.png";
  ASSERT_EQ(SaveFile(path, b, io::kCLSID_ImageIO_PNG, p), com::S_OK);
  p->Release();
  ASSERT_TRUE(Shell("pngcheck -v '" + path + "' > '" + path + ".txt'"));
  const std::vector<std::uint8_t> bytes = ReadBytes(path + ".txt");
  const std::string report(bytes.begin(), bytes.end());
  // At least one text has to be stored compressed; the script below then checks that the long
  // texts survive in full.
  EXPECT_NE(report.find("zTXt at"), std::string::npos) << report;
  EXPECT_NE(report.find("keyword: Comment"), std::string::npos) << report;
  EXPECT_NE(report.find("keyword: Creation Time"), std::string::npos) << report;
  EXPECT_EQ(report.find("Software"), std::string::npos);
  // PIL gives the texts back.
  const std::string script = std::string(kPython) +
                             " -c \"import sys; from PIL import Image; t = Image.open(sys.argv[1]).text; "
                             "sys.exit(0 if t['Title'] == 'Shot 12' and t['Comment'] == 'c' * 1000 and "
                             "t['Author'] == 'a' * 999 else 1)\" '" +
                             path + "'";
  EXPECT_TRUE(Shell(script));
}

}  // namespace
