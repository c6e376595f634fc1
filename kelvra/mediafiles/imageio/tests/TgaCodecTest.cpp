#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "framework/property/Atom.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "picture/PixelFormat.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;
namespace fmt = qd::bitmap::fmt;
using Bytes = std::vector<std::uint8_t>;

Bytes Tga(std::uint8_t type, std::uint8_t depth, std::uint16_t w, std::uint16_t h, std::uint8_t descriptor,
          const Bytes& id = {}, const Bytes& map = {}, std::uint16_t mapLength = 0,
          std::uint8_t mapBits = 0) {
  Bytes f = {static_cast<std::uint8_t>(id.size()),
             static_cast<std::uint8_t>(mapLength ? 1 : 0),
             type,
             0,
             0,
             static_cast<std::uint8_t>(mapLength),
             static_cast<std::uint8_t>(mapLength >> 8),
             mapBits,
             0,
             0,
             0,
             0,
             static_cast<std::uint8_t>(w),
             static_cast<std::uint8_t>(w >> 8),
             static_cast<std::uint8_t>(h),
             static_cast<std::uint8_t>(h >> 8),
             depth,
             descriptor};
  f.insert(f.end(), id.begin(), id.end());
  f.insert(f.end(), map.begin(), map.end());
  return f;
}

std::uint32_t Pixel(const bitmap_t& b, std::uint32_t x, std::uint32_t row) {
  std::uint32_t v;
  std::memcpy(&v, b.planes[0] + row * b.rowBytes[0] + 4 * x, 4);
  return v;
}

TEST(TgaCodec, LoadsMappedTrueColourAndGreyPlainAndRunLength) {
  ExpectFixturesLoad("tga", io::kWarnNotThisFormat, [](const Fixture& f, const bitmap_t& b) {
    EXPECT_EQ(b.fourcc, 21u);
    const bool ffmpeg = f.name.rfind("tga_ff", 0) == 0;
    EXPECT_EQ((b.flags & bitmap_t::kBottomUp) != 0, !ffmpeg) << "ffmpeg writes top-first files";
  });
}

TEST(TgaCodec, EdgeCasesOfTheReader) {
  {  // 16-bit pixels: pure blue and pure red.
    Bytes f = Tga(2, 16, 2, 1, 0x20);
    f.insert(f.end(), {0x1F, 0x00, 0x00, 0x7C});
    bitmap_t b;
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, f, &b), com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF0000F8u);
    EXPECT_EQ(Pixel(b, 1, 0), 0xFFF80000u);
  }
  {  // A run past the picture is left out; an index beyond the map is transparent black.
    Bytes f = Tga(9, 8, 3, 1, 0x20, {}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, 2, 24);
    f.insert(f.end(), {0x01, 1, 7, 0x81, 0});  // raw 1, 7; a run of 2 that does not fit
    bitmap_t b;
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, f, &b), com::S_OK);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF605040u);
    EXPECT_EQ(Pixel(b, 1, 0), 0u) << "index 7 of a 2-entry map";
    EXPECT_EQ(Pixel(b, 2, 0), 0xFF302010u) << "left out: index 0";
  }
  {  // The ID: "3D Targa" in any case is not a description.
    for (const char* id : {"3d TARGA", "Shot 4"}) {
      Bytes f = Tga(3, 8, 1, 1, 0, Bytes(id, id + std::strlen(id)));
      f.push_back(9);
      qd::property::IPropertySet* p = NewProperties();
      bitmap_t b;
      ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, f, &b, p), com::S_OK);
      char text[32] = {};
      qd::property::QDAtom type = 0;
      std::int32_t size = sizeof text;
      const bool stored = p->GetProp(&type, 0, QDGetAtom("DESCRIPTION"), text, &size) == 0;
      EXPECT_EQ(stored, std::string(id) == "Shot 4") << id;
      if (stored) {
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(size)), "Shot 4");
      }
      EXPECT_EQ(Pixel(b, 0, 0), 0xFF090909u);
      p->Release();
    }
  }
  {  // Aspect by size; GetInfo leaves the stream where it was.
    Bytes f = Tga(2, 24, 720, 576, 0);
    f.resize(f.size() + 720 * 576 * 3);
    bitmap_t b;
    ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, f, &b), com::S_OK);
    EXPECT_FLOAT_EQ(b.displayAspect, 4.0f / 3);
    io::IImageIOManager* m = Manager();
    io::IImageIO* codec = nullptr;
    m->CreateCodec(io::kCLSID_ImageIO_TGA, &codec);
    m->Release();
    com::IStream* s = MemoryStream(f);
    codec->SetStream(s, 0);
    bitmap_t info;
    ASSERT_EQ(codec->GetInfo(&info, nullptr), com::S_OK);
    EXPECT_EQ(info.fourcc, 20u);
    EXPECT_TRUE(info.flags & bitmap_t::kBottomUp);
    std::uint64_t at = 1;
    s->Seek(0, com::STREAM_SEEK_CUR, &at);
    EXPECT_EQ(at, 0u);
    // The signature test refuses right-to-left files and a mapped type without a map.
    EXPECT_EQ(codec->CheckSignature(Tga(2, 24, 1, 1, 0x10).data(), 18), io::kWarnNotThisFormat);
    EXPECT_EQ(codec->CheckSignature(Tga(1, 8, 1, 1, 0).data(), 18), io::kWarnNotThisFormat);
    EXPECT_EQ(codec->CheckSignature(Tga(2, 24, 1, 1, 0x20).data(), 18), com::S_OK);
    codec->Release();
    s->Release();
  }
}

TEST(TgaCodec, SavedFilesReloadUprightElsewhere) {
  const std::string dir = TempDirectory();
  bitmap_t rgba = MakePicture(37, 21, true);
  bitmap_t bottomUp = MakePicture(37, 21, false);
  // The same picture stored last row first.
  bitmap_t flipped = bottomUp;
  for (std::uint32_t y = 0; y < 21; ++y)
    std::memcpy(flipped.planes[0] + y * flipped.rowBytes[0],
                bottomUp.planes[0] + (20 - y) * bottomUp.rowBytes[0], 37 * 4);
  flipped.flags |= bitmap_t::kBottomUp;
  bitmap_t rgb;
  rgb.width = 5, rgb.height = 3, rgb.fourcc = fmt::BGR8, rgb.bytesPerPixel = 3;
  rgb.SetStride(4);
  rgb.Allocate(0);
  for (int i = 0; i < 3 * 8; ++i) rgb.planes[0][i] = static_cast<std::uint8_t>(i * 10);
  struct Case {
    const char* name;
    const bitmap_t* bitmap;
    std::uint8_t depth;
    const bitmap_t* expected;
  } cases[] = {{"rgba", &rgba, 32, &rgba}, {"flipped", &flipped, 32, &bottomUp}, {"rgb", &rgb, 24, &rgb}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".tga";
    ASSERT_EQ(SaveFile(path, *c.bitmap, io::kCLSID_ImageIO_TGA), com::S_OK);
    const Bytes file = ReadBytes(path);
    EXPECT_EQ(file[16], c.depth);
    EXPECT_EQ(file[17] & 0x20, 0x20) << "rows top first";
    EXPECT_TRUE(Shell("identify '" + path + "' > /dev/null 2>&1"));
    EXPECT_EQ(MaxDifference(PilRgba(path), ToRgba(*c.expected), nullptr), 0);
    bitmap_t back;
    ASSERT_EQ(LoadFile(path, &back), com::S_OK);
    EXPECT_EQ(MaxDifference(ToRgba(back), ToRgba(*c.expected), nullptr), 0);
  }
  qd::property::IPropertySet* p = NewProperties();
  SetUInt32(p, "FORMAT", 36);
  EXPECT_EQ(SaveFile(dir + "/x.tga", rgba, io::kCLSID_ImageIO_TGA, p), io::kErrUnsupported);
  p->Release();
}

// A file cut before its pixels (in the header, the ID or the colour map)
// holds no picture: the load fails rather than reporting the short read's
// partial success with nothing decoded. A cut in raw pixels leaves a file
// that cannot hold its picture, refused as well; run-length pixels cut short
// keep what was read.
TEST(TgaCodec, AFileCutBeforeItsPixelsIsRefused) {
  const Bytes whole = Tga(1, 8, 2, 1, 0x20, {'i', 'd'}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, 2, 24);
  for (const std::size_t cut : {std::size_t{10}, std::size_t{19}, whole.size() - 1}) {
    bitmap_t b;
    EXPECT_LT(LoadBytes(io::kCLSID_ImageIO_TGA, Bytes(whole.begin(), whole.begin() + cut), &b), 0) << cut;
    EXPECT_FALSE(b.HasPixels()) << cut;
  }
  Bytes pixelsCut = whole;
  pixelsCut.push_back(1);  // one of the two pixels
  bitmap_t b;
  EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, pixelsCut, &b), io::kErrUnsupported);
  EXPECT_FALSE(b.HasPixels());
  // Run-length: a raw packet of two pixels (index 1, then the missing one)
  // and the file ends; the header promised room enough for one packet.
  Bytes runCut = Tga(9, 8, 2, 1, 0x20, {'i', 'd'}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, 2, 24);
  runCut.insert(runCut.end(), {0x01, 1});
  EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_TGA, runCut, &b), com::S_FALSE);
  ASSERT_TRUE(b.HasPixels());
  EXPECT_EQ(Pixel(b, 0, 0), 0xFF605040u);
}

TEST(TgaCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  for (const Fixture& f : Fixtures("tga"))
    if (f.name == "tga_ff_pal8_rle1" || f.name == "tga_ff_bgra_rle1" || f.name == "tga_im_mapped")
      ExpectDamageHandled(io::kCLSID_ImageIO_TGA, ReadBytes(f.file), 9);
}

}  // namespace
