/*
 * Checks the DV frame decoder against ffmpeg's pictures of the same streams, and against itself
 * where two ways of decoding must agree. Streams come from dvtest::MakeDv and are read whole into
 * memory. A frame passes ParseFrameHeader first, because DecodeFrame and DecodeThumbnail take
 * their layout from the DVFrameInfo it fills. Target bitmaps are often reused between decodes, and
 * that is under test too: a fitting bitmap keeps its memory and old pixels, an unfitting one is
 * set up anew. The last tests feed made-up bytes to the chroma smoothing and the frame probe.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "framework/os/ProcessorFeatures.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/testkit/DvTestSupport.h"
#include "testing/Psnr.h"

namespace {

using qd::bitmap::bitmap_t;
using qd::bitmap::FourCC;

using kelvra::testkit::Psnr;

struct Case {
  dvtest::FixtureSpec spec;
  // The fourcc the planar picture must come out with; the divisors below hold for that layout
  // only, so the test stops when the code differs.
  std::uint32_t planarCode;
  // How many times smaller a chroma plane is than the luma plane. With 4 and 1, luma of 720x480
  // goes with chroma of 180x480; with 2 and 2, 720x576 goes with 360x288.
  int chromaWidthDiv, chromaHeightDiv;
};

class DecodeMatchesFfmpeg : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeMatchesFfmpeg, EveryPlaneAbove45dB) {
  const Case& c = GetParam();
  const std::string dv = dvtest::MakeDv(c.spec);
  ASSERT_FALSE(dv.empty()) << "ffmpeg could not make " << c.spec.name;
  const auto file = dvtest::ReadBytes(dv);
  const auto reference = dvtest::FfmpegPlanes(dv, c.spec.pixelFormat);
  ASSERT_FALSE(reference.empty());

  // The division drops a partial frame at the end of the file, so the loop never reads past the
  // buffer.
  const std::size_t frames = file.size() / c.spec.frameBytes;
  ASSERT_GT(frames, 0u);
  // Declared outside the loop so that later frames decode into the same bitmap. After the loop it
  // still holds the last frame, which the packed and thumbnail checks rely on.
  bitmap_t picture;
  // Runs on through the planes and frames without a reset: the reference holds them back to back,
  // with no padding between rows.
  std::size_t refOffset = 0;
  // The lowest PSNR of each plane over the whole stream, so one bad frame can't hide behind good
  // ones. 99 is just a start above the 45 dB limit.
  double worst[3] = {99, 99, 99};
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = file.data() + f * c.spec.frameBytes;
    qd::dv::DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(frame, c.spec.frameBytes, info), 0);
    ASSERT_TRUE(qd::dv::DecodeFrame(frame, c.spec.frameBytes, info, picture, true, 0, false));
    ASSERT_EQ(picture.fourcc, c.planarCode);
    for (int p = 0; p < 3; ++p) {
      const std::uint32_t w = p == 0 ? picture.width : picture.width / c.chromaWidthDiv;
      const std::uint32_t h = p == 0 ? picture.height : picture.height / c.chromaHeightDiv;
      // Stops before the comparison would read past a reference that holds fewer frames than the
      // DV file.
      ASSERT_LE(refOffset + static_cast<std::size_t>(w) * h, reference.size());
      // ffmpeg's planes are Y, Cb, Cr; ours too.
      std::vector<std::uint8_t> ours(static_cast<std::size_t>(w) * h);
      // Rows are copied one by one because rowBytes may be larger than w, while the reference has
      // no gaps.
      for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(ours.data() + y * w,
                    picture.planes[p] + static_cast<std::size_t>(y) * picture.rowBytes[p], w);
      worst[p] = std::min(worst[p], Psnr(ours.data(), reference.data() + refOffset, ours.size()));
      refOffset += ours.size();
    }
  }
  for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 45.0) << c.spec.name << " plane " << p;

  // The packed picture of the last frame carries the same samples, chroma
  // repeated as its layout says; the thumbnail follows the block averages.
  const std::uint8_t* last = file.data() + (frames - 1) * c.spec.frameBytes;
  // A fresh description of the last frame, since the one in the loop is out of scope. It also
  // serves the thumbnail decode further down.
  qd::dv::DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(last, c.spec.frameBytes, info), 0);
  bitmap_t packed;
  ASSERT_TRUE(qd::dv::DecodeFrame(last, c.spec.frameBytes, info, packed, false, 0, false));
  // The packed code tells the colour matrix apart: standard 1, which the HD formats carry, gives
  // U709, and the others give YUY2.
  EXPECT_EQ(packed.fourcc, info.standard == 1 ? FourCC("U709") : FourCC("YUY2"));
  for (std::uint32_t y = 0; y < packed.height; ++y) {
    const std::uint8_t* row = packed.planes[0] + static_cast<std::size_t>(y) * packed.rowBytes[0];
    const std::uint32_t cy = y / c.chromaHeightDiv;
    for (std::uint32_t q = 0; q < packed.width / 2; ++q) {
      // 2 * q is the first pixel of the pair. In 4:1:1, pairs 2 and 3 start at pixels 4 and 6, and
      // both give chroma sample 1; in 4:2:2, cx is simply q.
      const std::uint32_t cx = 2 * q / c.chromaWidthDiv;
      // Four bytes describe two pixels, in the order Y, Cb, Y, Cr. The match must be exact,
      // because both pictures come from the same decoder and no smoothing is asked for.
      const std::uint8_t expected[4] = {
          picture.planes[0][static_cast<std::size_t>(y) * picture.rowBytes[0] + 2 * q],
          picture.planes[1][static_cast<std::size_t>(cy) * picture.rowBytes[1] + cx],
          picture.planes[0][static_cast<std::size_t>(y) * picture.rowBytes[0] + 2 * q + 1],
          picture.planes[2][static_cast<std::size_t>(cy) * picture.rowBytes[2] + cx]};
      ASSERT_EQ(std::memcmp(row + 4 * q, expected, 4), 0) << "line " << y << " pair " << q;
    }
  }

  bitmap_t thumb;
  ASSERT_TRUE(qd::dv::DecodeThumbnail(last, c.spec.frameBytes, info, thumb, 0, false));
  // One thumbnail pixel stands for a block of 8x8: 720x576 becomes 90x72.
  ASSERT_EQ(thumb.width, picture.width / 8);
  ASSERT_EQ(thumb.height, picture.height / 8);
  std::vector<std::uint8_t> thumbY, blockMeans;
  for (std::uint32_t ty = 0; ty < thumb.height; ++ty)
    for (std::uint32_t tx = 0; tx < thumb.width; ++tx) {
      // The thumbnail is packed, so luma sits at the even bytes, two bytes per pixel.
      thumbY.push_back(thumb.planes[0][static_cast<std::size_t>(ty) * thumb.rowBytes[0] + 2 * tx]);
      int sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          sum += picture.planes[0][static_cast<std::size_t>(8 * ty + y) * picture.rowBytes[0] + 8 * tx + x];
      // The mean of the 64 luma samples, rounded down. The thumbnail need only come near it, hence
      // the lower limit of 30 dB.
      blockMeans.push_back(static_cast<std::uint8_t>(sum / 64));
    }
  EXPECT_GT(Psnr(thumbY.data(), blockMeans.data(), thumbY.size()), 30.0);
  std::printf("%s PSNR Y %.2f Cb %.2f Cr %.2f\n", c.spec.name, worst[0], worst[1], worst[2]);
}

// The fixture name doubles as the test's name suffix, so names must be unique and made of letters,
// digits or underscores. The 720-line entries give the bytes of one picture, half of a full frame,
// so the loop above decodes them picture by picture.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodeMatchesFfmpeg,
    ::testing::Values(
        Case{{"pal420", "720x576", "25", "yuv420p", false, 144000}, FourCC("QD40"), 2, 2},
        Case{{"ntsc411", "720x480", "30000/1001", "yuv411p", false, 120000}, FourCC("QD41"), 4, 1},
        Case{{"pal411", "720x576", "25", "yuv411p", false, 144000}, FourCC("QD41"), 4, 1},
        Case{{"ntsc422", "720x480", "30000/1001", "yuv422p", false, 240000}, FourCC("QD42"), 2, 1},
        Case{{"pal422", "720x576", "25", "yuv422p", false, 288000}, FourCC("QD42"), 2, 1},
        Case{{"hd1080x50", "1440x1080", "25", "yuv422p", false, 576000}, FourCC("QD52"), 2, 1},
        Case{{"hd1080x60", "1280x1080", "30000/1001", "yuv422p", false, 480000}, FourCC("QD52"), 2, 1},
        Case{{"hd720x60", "960x720", "60000/1001", "yuv422p", false, 240000}, FourCC("QD52"), 2, 1},
        Case{{"hd720x50", "960x720", "50", "yuv422p", false, 288000}, FourCC("QD52"), 2, 1},
        // Noise and field-coded blocks: long codes, spare bits and the 2-4-8 transform.
        Case{{"noisy420", "720x576", "25", "yuv420p", false, 144000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD40"),
             2,
             2},
        Case{{"noisy411", "720x480", "30000/1001", "yuv411p", false, 120000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD41"),
             4,
             1},
        Case{{"noisy1080", "1280x1080", "30000/1001", "yuv422p", false, 480000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD52"),
             2,
             1}),
    [](const auto& info) { return std::string(info.param.spec.name); });

class DvFrameDecoderEdges : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as making the streams is slow. Nothing is checked here; the
  // tests look at the file sizes before they touch the bytes.
  static void SetUpTestSuite() {
    pal_ = dvtest::ReadBytes(dvtest::MakeDv({"e_pal420", "720x576", "25", "yuv420p", false, 144000}));
    hd720_ =
        dvtest::ReadBytes(dvtest::MakeDv({"e_hd720", "960x720", "60000/1001", "yuv422p", false, 240000}));
    ntsc_ =
        dvtest::ReadBytes(dvtest::MakeDv({"e_ntsc411", "720x480", "30000/1001", "yuv411p", false, 120000}));
  }
  // Returns a copy of frame number index, so a test may change its bytes without spoiling the
  // shared stream. The caller must know that the file holds index + 1 frames.
  static std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& file, std::size_t bytes,
                                         int index) {
    return {file.begin() + static_cast<std::ptrdiff_t>(bytes * index),
            file.begin() + static_cast<std::ptrdiff_t>(bytes * (index + 1))};
  }
  // Compares plane 0 over the visible width only, because the bytes between the end of a row and
  // the next may differ. Both bitmaps must have the same size and pixel format: the dimensions are
  // taken from a alone.
  static bool SamePixels(const bitmap_t& a, const bitmap_t& b) {
    for (std::uint32_t y = 0; y < a.height; ++y)
      if (std::memcmp(a.planes[0] + static_cast<std::size_t>(y) * a.rowBytes[0],
                      b.planes[0] + static_cast<std::size_t>(y) * b.rowBytes[0],
                      a.width * a.bytesPerPixel) != 0)
        return false;
    return true;
  }
  static std::vector<std::uint8_t> pal_, hd720_, ntsc_;
};
std::vector<std::uint8_t> DvFrameDecoderEdges::pal_, DvFrameDecoderEdges::hd720_, DvFrameDecoderEdges::ntsc_;

TEST_F(DvFrameDecoderEdges, PlainAndVectorFormsStoreTheSameBytes) {
  const std::pair<const std::vector<std::uint8_t>*, std::size_t> files[] = {
      {&pal_, 144000}, {&ntsc_, 120000}, {&hd720_, 240000}};
  // The flag is shared by the whole process, so its real value is kept and put back after each
  // pair of decodes.
  const std::uint8_t saved = qd::CpuFeatures::sse2;
  for (const auto& [file, bytes] : files) {
    ASSERT_GE(file->size(), bytes);
    qd::dv::DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(file->data(), bytes, info), 0);
    for (bool planar : {false, true}) {
      // New bitmaps for each pass, so that neither form can inherit pixels from an earlier decode.
      bitmap_t vector, plain;
      qd::CpuFeatures::sse2 = 1;
      ASSERT_TRUE(qd::dv::DecodeFrame(file->data(), bytes, info, vector, planar, 0, false));
      qd::CpuFeatures::sse2 = 0;
      ASSERT_TRUE(qd::dv::DecodeFrame(file->data(), bytes, info, plain, planar, 0, false));
      qd::CpuFeatures::sse2 = saved;
      EXPECT_TRUE(SamePixels(vector, plain)) << info.format << (planar ? " planar" : " packed");
    }
  }
}

TEST_F(DvFrameDecoderEdges, TruncatedFramesKeepWhatTheyCannotDecode) {
  ASSERT_GE(pal_.size(), 3 * 144000u);
  // Frames 0 and 2 rather than neighbours from one another's reach: the checks below need two
  // pictures that differ.
  const auto a = Frame(pal_, 144000, 0), b = Frame(pal_, 144000, 2);
  qd::dv::DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(a.data(), a.size(), info), 0);
  bitmap_t whole, mixed;
  ASSERT_TRUE(qd::dv::DecodeFrame(b.data(), b.size(), info, whole, false, 0, false));
  // Fills the bitmap with frame a first, so that the parts the short buffer can't supply have
  // known old content.
  ASSERT_TRUE(qd::dv::DecodeFrame(a.data(), a.size(), info, mixed, false, 0, false));
  std::uint8_t* const memory = mixed.planes[0];
  // Only the first half of frame b: an exact-size copy, so any read past it is caught.
  std::vector<std::uint8_t> half(b.begin(), b.begin() + 72000);
  ASSERT_TRUE(qd::dv::DecodeFrame(half.data(), half.size(), info, mixed, false, 0, false));
  EXPECT_EQ(mixed.planes[0], memory);  // same kind of frame: the pixels are reused
  // 72000 bytes are 6 of the 12 sequences of 12000 bytes. What they don't cover still shows frame
  // a, so the result can't equal the whole of b.
  EXPECT_FALSE(SamePixels(mixed, whole));
  // Too short for a single sequence: nothing to decode.
  EXPECT_FALSE(qd::dv::DecodeFrame(half.data(), 11999, info, mixed, false, 0, false));
  // Sixteen by nine only changes the aspect.
  info.wide = 1;
  // The full frame replaces what was left of a, and the changed aspect must not cost a new
  // allocation.
  ASSERT_TRUE(qd::dv::DecodeFrame(b.data(), b.size(), info, mixed, false, 0, false));
  EXPECT_EQ(mixed.planes[0], memory);
  EXPECT_FLOAT_EQ(mixed.displayAspect, 16.0f / 9.0f);
  EXPECT_TRUE(SamePixels(mixed, whole));
}

TEST_F(DvFrameDecoderEdges, BitmapsThatCannotTakeThePictureInPlaceAreSetUpAnew) {
  ASSERT_GE(pal_.size(), 144000u);
  const auto frame = Frame(pal_, 144000, 0);
  qd::dv::DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(frame.data(), frame.size(), info), 0);
  bitmap_t reference;
  ASSERT_TRUE(qd::dv::DecodeFrame(frame.data(), frame.size(), info, reference, false, 0, false));

  std::vector<std::uint8_t> small(64);
  bitmap_t narrow;  // right size and code, but rows of 16 bytes in somebody else's memory
  narrow.fourcc = FourCC("YUY2");
  narrow.bytesPerPixel = 2;
  narrow.width = 720;
  narrow.height = 576;
  // A row of 720 pixels at 2 bytes needs 1440 bytes. Size and code alone would pass as a match,
  // and writing in place would run far over the 64 bytes.
  narrow.rowBytes[0] = 16;
  narrow.Attach(small.data(), false);
  ASSERT_TRUE(qd::dv::DecodeFrame(frame.data(), frame.size(), info, narrow, false, 0, false));
  EXPECT_NE(narrow.planes[0], small.data());
  // After the decode the bitmap has memory of its own instead of the attached buffer.
  EXPECT_TRUE(narrow.Owned());
  EXPECT_TRUE(SamePixels(narrow, reference));

  bitmap_t upsideDown = reference;
  // The decoder writes from the top down, so it must clear the flag; if it stayed, the picture
  // would be shown upside down.
  upsideDown.flags |= bitmap_t::kBottomUp;
  ASSERT_TRUE(qd::dv::DecodeFrame(frame.data(), frame.size(), info, upsideDown, false, 0, false));
  EXPECT_FALSE(upsideDown.flags & bitmap_t::kBottomUp);
  EXPECT_TRUE(SamePixels(upsideDown, reference));
}

TEST_F(DvFrameDecoderEdges, SecondPictureMarkOnlyCountsFor720Lines) {
  ASSERT_GE(pal_.size(), 144000u);
  auto frame = Frame(pal_, 144000, 0);
  qd::dv::DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(frame.data(), frame.size(), info), 0);
  bitmap_t normal, marked;
  ASSERT_TRUE(qd::dv::DecodeFrame(frame.data(), frame.size(), info, normal, true, 0, false));
  // In 720-line material a 3 in byte 1 says that the buffer holds the second picture. For this
  // 576-line frame it must change nothing.
  frame[1] = 3;
  ASSERT_TRUE(qd::dv::DecodeFrame(frame.data(), frame.size(), info, marked, true, 0, false));
  EXPECT_TRUE(SamePixels(normal, marked));
}

TEST_F(DvFrameDecoderEdges, PicturesOf720LineFrames) {
  ASSERT_GE(hd720_.size(), 3 * 240000u);
  const auto p0 = Frame(hd720_, 240000, 0), p1 = Frame(hd720_, 240000, 1), p2 = Frame(hd720_, 240000, 2);
  qd::dv::DVFrameInfo info;
  ASSERT_GE(qd::dv::ParseFrameHeader(p0.data(), p0.size(), info), 0);
  ASSERT_EQ(info.picturesPerFrame, 2);
  // Two full frames of 480000 bytes that share their second half, p1, and differ in the first, p0
  // against p2.
  std::vector<std::uint8_t> both(p0), other(p2);
  both.insert(both.end(), p1.begin(), p1.end());
  other.insert(other.end(), p1.begin(), p1.end());

  bitmap_t first, firstOfBoth, second, secondOfOther, alone;
  // A buffer with just the first half is enough for picture 0.
  ASSERT_TRUE(qd::dv::DecodeFrame(p0.data(), p0.size(), info, first, false, 0, false));
  ASSERT_TRUE(qd::dv::DecodeFrame(both.data(), both.size(), info, firstOfBoth, false, 0, false));
  EXPECT_TRUE(SamePixels(first, firstOfBoth));
  // Picture 1 is read from the second half only.
  ASSERT_TRUE(qd::dv::DecodeFrame(both.data(), both.size(), info, second, false, 1, false));
  ASSERT_TRUE(qd::dv::DecodeFrame(other.data(), other.size(), info, secondOfOther, false, 1, false));
  EXPECT_TRUE(SamePixels(second, secondOfOther));
  // A buffer that holds the second picture alone says so in byte 1.
  auto marked = p1;
  marked[1] = 3;
  // Asked for picture 0, yet the mark makes the decoder place the lone half where picture 1
  // belongs.
  ASSERT_TRUE(qd::dv::DecodeFrame(marked.data(), marked.size(), info, alone, false, 0, false));
  EXPECT_TRUE(SamePixels(alone, second));
}

TEST(DvSmoothingTest, ChromaAveragesFollowTheLayout) {
  bitmap_t b;
  b.fourcc = FourCC("YUY2");
  b.bytesPerPixel = 2;
  b.width = 12;
  b.height = 3;
  b.SetStride(16);
  ASSERT_TRUE(b.Allocate(0));
  const auto fill = [&] {
    for (std::uint32_t y = 0; y < 3; ++y)
      for (int i = 0; i < 24; ++i) b.planes[0][y * b.rowBytes[0] + i] = static_cast<std::uint8_t>(10 * y + i);
  };
  const auto at = [&](int y, int i) { return b.planes[0][y * b.rowBytes[0] + i]; };

  fill();
  qd::dv::SmoothChroma411(b);  // 12 pixels: groups 0 and 1 change, the last keeps its own
  // A group of four pixels takes 8 bytes, with chroma at offsets 1, 3, 5 and 7. The second pair's
  // Cb at byte 5 is expected between byte 1 and byte 9 of the next group, the Cr at byte 7 between
  // bytes 3 and 11.
  EXPECT_EQ(at(0, 5), (1 + 9) / 2);
  EXPECT_EQ(at(0, 7), (3 + 11) / 2);
  EXPECT_EQ(at(2, 13), (29 + 37) / 2);
  // Byte 21 lies in the last group, bytes 16 to 23, which has no neighbour on the right.
  EXPECT_EQ(at(0, 21), 21);
  EXPECT_EQ(at(0, 4), 4);  // luma untouched

  fill();
  qd::dv::SmoothChroma420(b);  // line 1 from lines 0 and 2; line 2 is the last
  EXPECT_EQ(at(1, 1), (1 + 21) / 2);
  EXPECT_EQ(at(1, 23), (23 + 43) / 2);
  EXPECT_EQ(at(1, 0), 10);
  EXPECT_EQ(at(2, 1), 21);
}

TEST(DvProbeTest, RejectsWhatIsNoFrame) {
  // 0x1F is a plausible first byte of a frame, so the probe has to look further before it turns
  // this down.
  std::vector<std::uint8_t> junk(200000, 0x1F);
  EXPECT_EQ(qd::dv::ProbeFrameSize(junk.data(), junk.size()), 0u);
  EXPECT_EQ(qd::dv::ProbeFrameSize(junk.data(), 1000), 0u);
  EXPECT_EQ(qd::dv::ProbeFrameSize(nullptr, 0), 0u);
}

}  // namespace
