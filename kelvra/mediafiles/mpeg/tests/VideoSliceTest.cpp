#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/testkit/BitWriter.h"

using namespace qd::mpeg;

namespace {

constexpr int kWidth = 128, kHeight = 32;

// A decoder set up for one 128x32 picture of the given type, with frames
// filled by the test.
class SliceFixture {
 public:
  // `shift` 1 decodes at half size.
  SliceFixture(int pictureType, bool framePredFrameDct, int shift = 0) {
    decoder.lumaShift = decoder.cbShift = decoder.crShift = shift;
    BitWriter seq;
    seq.Put(kWidth, 12), seq.Put(kHeight, 12), seq.Put(1, 4), seq.Put(3, 4);
    seq.Put(1000, 18), seq.Put(1, 1), seq.Put(10, 10), seq.Put(0, 3);
    const auto s = seq.Bytes();
    EXPECT_EQ(decoder.ParseSequenceHeader(s.data(), s.size()), 0);
    BitWriter pic;
    pic.Put(0, 10), pic.Put(pictureType, 3), pic.Put(0xFFFF, 16), pic.Put(0, 8);
    const auto p = pic.Bytes();
    decoder.ReadPictureHeader(p.data(), p.size());
    // Picture coding extension: every f_code 4, frame picture.
    const std::uint8_t coding[] = {0x84, 0x44, 0x43,
                                   static_cast<std::uint8_t>(framePredFrameDct ? 0x40 : 0x00), 0x80};
    EXPECT_EQ(decoder.ParseExtension(coding, sizeof coding), 0);
    for (VideoFrame*& f : frames) {
      f = new VideoFrame;
      EXPECT_TRUE(f->Allocate(kWidth >> shift, kHeight >> shift, 1, 1));
      f->notValid = 0;
    }
    Fill(Current(), [](int, int, int) { return 0x55; });
  }
  ~SliceFixture() {
    for (VideoFrame* f : frames) f->Release();
  }

  VideoFrame* Older() { return frames[0]; }
  VideoFrame* Newer() { return frames[1]; }
  VideoFrame* Current() { return frames[2]; }

  static void Fill(VideoFrame* f, const std::function<int(int, int, int)>& value) {
    const int height = static_cast<int>(f->bitmap.height);
    for (int c = 0; c < 3; ++c) {
      const int rows = c ? height / 2 + 8 : height + 16;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < f->bitmap.rowBytes[c]; ++x)
          f->bitmap.planes[c][y * f->bitmap.rowBytes[c] + x] = static_cast<std::uint8_t>(value(c, x, y));
    }
  }
  static int At(VideoFrame* f, int c, int x, int y) {
    return f->bitmap.planes[c][y * f->bitmap.rowBytes[c] + x];
  }

  // True when every luma sample of macroblock column `mb` (row 0) is `value`.
  bool MacroblockIs(int mb, int value) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (At(Current(), 0, mb * 16 + x, y) != value) return false;
    return true;
  }

  int Decode(const std::vector<std::uint8_t>& slice) {
    int row = 0;
    return decoder.DecodePredictedSlice(1, slice.data(), slice.size(), Older(), Newer(), Current(), &row);
  }

  VideoDecoder decoder;
  VideoFrame* frames[3];
};

// Slice header: quantiser_scale_code 1, no extra information.
BitWriter SliceStart() {
  BitWriter w;
  w.Put(1, 5);
  w.Put(0, 1);
  return w;
}

std::vector<std::uint8_t> End(BitWriter& w) {
  w.Put(0, 32);
  w.Put(0, 32);
  return w.Bytes();
}

}  // namespace

TEST(VideoSliceTest, FirstIncrementPlacesTheSliceAndPredictionCopies) {
  SliceFixture f(2, true);
  SliceFixture::Fill(f.Newer(), [](int, int, int) { return 77; });
  BitWriter w = SliceStart();
  w.Put("010");  // macroblock_address_increment 3: x = 32
  w.Put("001");  // motion compensated, not coded
  w.Put("1 1");  // vector (0, 0)
  EXPECT_EQ(f.Decode(End(w)), 0);
  EXPECT_TRUE(f.MacroblockIs(0, 0x55));
  EXPECT_TRUE(f.MacroblockIs(1, 0x55));
  EXPECT_TRUE(f.MacroblockIs(2, 77));
  EXPECT_TRUE(f.MacroblockIs(3, 0x55));
  EXPECT_EQ(SliceFixture::At(f.Current(), 1, 16, 0), 77);
  EXPECT_EQ(SliceFixture::At(f.Current(), 2, 23, 7), 77);
}

TEST(VideoSliceTest, SkippedRunInBPictureRepeatsThePrediction) {
  SliceFixture f(3, true);
  SliceFixture::Fill(f.Older(), [](int, int, int) { return 77; });
  SliceFixture::Fill(f.Newer(), [](int, int, int) { return 99; });
  BitWriter w = SliceStart();
  w.Put("1");     // increment 1
  w.Put("0010");  // forward, not coded
  w.Put("1 1");   // vector (0, 0)
  w.Put("0010");  // increment 5: four skipped macroblocks
  w.Put("010");   // backward, not coded
  w.Put("1 1");
  EXPECT_EQ(f.Decode(End(w)), 0);
  for (int mb = 0; mb < 5; ++mb) EXPECT_TRUE(f.MacroblockIs(mb, 77)) << mb;
  EXPECT_TRUE(f.MacroblockIs(5, 99));
  EXPECT_TRUE(f.MacroblockIs(6, 0x55));
}

TEST(VideoSliceTest, VectorsOutsideTheReferenceAreClamped) {
  struct Case {
    const char* increment;
    const char* vector;  // horizontal and vertical motion codes with residuals
    int mb;
  };
  const Case cases[] = {
      // (-3, -3) at the first macroblock: both clamp to 0.
      {"1", "01 1 010  01 1 010", 0},
      // 40 samples right of the last macroblock: clamped to its own place.
      {"0000 111", "0000 0100 1 0 111  1", 7},
  };
  for (const Case& c : cases) {
    SliceFixture f(2, true);
    SliceFixture::Fill(f.Newer(), [](int comp, int x, int y) { return (x * 2 + y * 3 + comp * 50) & 255; });
    BitWriter w = SliceStart();
    w.Put(c.increment);
    w.Put("001");
    w.Put(c.vector);
    EXPECT_EQ(f.Decode(End(w)), 0);
    for (int comp = 0; comp < 3; ++comp) {
      const int size = comp ? 8 : 16;
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
          const int px = c.mb * size + x;
          ASSERT_EQ(SliceFixture::At(f.Current(), comp, px, y), SliceFixture::At(f.Newer(), comp, px, y))
              << c.mb << " " << comp << " " << x << "," << y;
        }
    }
  }
}

TEST(VideoSliceTest, ZeroRunEndsTheSlice) {
  SliceFixture f(2, true);
  SliceFixture::Fill(f.Newer(), [](int, int, int) { return 77; });
  BitWriter w = SliceStart();
  w.Put("1 001 1 1");  // one macroblock
  w.Put(0, 23);        // a start code follows
  w.Put("1 001 1 1");  // never read as a macroblock
  EXPECT_EQ(f.Decode(End(w)), 0);
  EXPECT_TRUE(f.MacroblockIs(0, 77));
  EXPECT_TRUE(f.MacroblockIs(1, 0x55));
}

// Escaped levels at the ends of their range give DC coefficients of about
// +-8190 at quantiser_scale_code 2: saturated to 2047 and -2048 they take the
// predicted 128 to white and black; left unsaturated they would reach the
// transform far outside its input range and come out near 128.
TEST(VideoSliceTest, EscapedLevelsSaturate) {
  const struct {
    int level;
    int luma;
  } cases[] = {{2047, 255}, {-2047, 0}};
  for (const auto& c : cases) {
    SliceFixture f(2, true);
    SliceFixture::Fill(f.Newer(), [](int, int, int) { return 128; });
    BitWriter w = SliceStart();
    w.Put("1");        // increment 1
    w.Put("0000 1");   // coded, new quantiser, no motion
    w.Put(2, 5);       // quantiser_scale_code 2
    w.Put("1010");     // coded_block_pattern: Y0 only
    w.Put("0000 01");  // escape: run 0 and a 12-bit level
    w.Put(0, 6);
    w.Put(static_cast<std::uint32_t>(c.level) & 0xFFF, 12);
    w.Put("10");  // end of block
    EXPECT_EQ(f.Decode(End(w)), 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(SliceFixture::At(f.Current(), 0, x, y), x < 8 && y < 8 ? c.luma : 128) << c.level;
  }
}

// Mismatch control at full size: a lone non-intra DC of 12 (level 1 at
// quantiser scale 8) gives 1.5 in every sample, and as the sum of the
// coefficients is even, coefficient 63 becomes 1, whose pattern tips each
// sample to one side of the half. Without it (or with the parity taken the
// wrong way) the block would come out flat.
TEST(VideoSliceTest, MismatchControlTipsAnEvenBlockOffTheHalf) {
  SliceFixture f(2, true);
  SliceFixture::Fill(f.Newer(), [](int, int, int) { return 128; });
  BitWriter w = SliceStart();
  w.Put("1");       // increment 1
  w.Put("0000 1");  // coded, new quantiser, no motion
  w.Put(4, 5);      // quantiser_scale_code 4: scale 8
  w.Put("1010");    // coded_block_pattern: Y0 only
  w.Put("10");      // first coefficient: run 0, level +1
  w.Put("10");      // end of block
  EXPECT_EQ(f.Decode(End(w)), 0);
  int counts[2] = {};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int v = SliceFixture::At(f.Current(), 0, x, y);
      ASSERT_TRUE(v == 129 || v == 130) << x << "," << y << ": " << v;
      ++counts[v - 129];
    }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
}

// A reference left over from a sequence of another size is never read with
// this sequence's rows (even where it is large enough to be read): it counts
// as missing, and the prediction comes from the current frame.
TEST(VideoSliceTest, ReferenceOfAnotherSizeCountsAsMissing) {
  SliceFixture f(2, true);
  ASSERT_TRUE(f.Newer()->Allocate(2 * kWidth, 2 * kHeight, 1, 1));
  SliceFixture::Fill(f.Newer(), [](int, int, int) { return 77; });
  BitWriter w = SliceStart();
  w.Put("010 001 1 1");  // macroblock 2, vector (0, 0)
  EXPECT_EQ(f.Decode(End(w)), 0);
  EXPECT_TRUE(f.MacroblockIs(2, 0x55));
}

// A macroblock's residual goes with it: after one that codes all six blocks
// (each a DC of 48, which adds 6 to every sample), the next codes only Y0,
// and its other blocks show the prediction alone, at full and at half size.
TEST(VideoSliceTest, AResidualDoesNotOutliveItsMacroblock) {
  for (const int shift : {0, 1}) {
    SliceFixture f(2, true, shift);
    SliceFixture::Fill(f.Newer(), [](int, int, int) { return 128; });
    BitWriter w;
    w.Put(16, 5);  // quantiser_scale_code 16: scale 32
    w.Put(0, 1);
    const auto block = [&w] {
      w.Put("10");  // first coefficient: run 0, level +1
      w.Put("10");  // end of block
    };
    w.Put("1");        // increment 1
    w.Put("01");       // coded, no motion
    w.Put("0011 00");  // coded_block_pattern: all six
    for (int b = 0; b < 6; ++b) block();
    w.Put("1");     // increment 1
    w.Put("01");    // coded, no motion
    w.Put("1010");  // coded_block_pattern: Y0 only
    block();
    EXPECT_EQ(f.Decode(End(w)), 0) << shift;
    const int luma = 16 >> shift, chroma = 8 >> shift;
    for (int y = 0; y < luma; ++y)
      for (int x = 0; x < 2 * luma; ++x) {
        const bool coded = x < luma || (x < luma + luma / 2 && y < luma / 2);
        ASSERT_EQ(SliceFixture::At(f.Current(), 0, x, y), coded ? 134 : 128)
            << shift << ": " << x << "," << y;
      }
    for (int c = 1; c < 3; ++c)
      for (int y = 0; y < chroma; ++y)
        for (int x = 0; x < 2 * chroma; ++x)
          ASSERT_EQ(SliceFixture::At(f.Current(), c, x, y), x < chroma ? 134 : 128)
              << shift << ": " << c << " " << x << "," << y;
  }
}

// A block's bits are refilled once every two codes, and escapes and the
// longest codes refill for themselves: blocks whose codes mix escapes, the
// longest table codes (mostly negative, so that a sign bit read past the
// bits held shows) and the shortest ones in many orders give the same
// picture as the same coefficients written as escapes alone, at full and at
// half size.
TEST(VideoSliceTest, EscapesAndLongCodesInAnyOrderDecodeAsTheirEscapes) {
  struct Coefficient {
    int run, level;
    const char* code;  // without its sign; null for an escape
  };
  const Coefficient kinds[] = {
      {0, 40, "0000 0000 0010 000"},  // 16 bits, the longest
      {1, 18, "0000 0000 0001 0000"},
      {0, 1, "11"},  // not a first code: there "1s" stands for it
  };
  // One block for each macroblock of the slice's row.
  std::vector<std::vector<Coefficient>> blocks(kWidth / 16);
  std::uint32_t state = 1;
  std::size_t codes = 0;
  for (auto& coefficients : blocks) {
    for (int position = -1;;) {
      state = state * 1103515245u + 12345u;
      const int pick = static_cast<int>((state >> 16) % 5);
      Coefficient c = pick < 3 ? kinds[pick] : Coefficient{static_cast<int>((state >> 20) % 3), 300, nullptr};
      if (coefficients.empty() && c.run == 0 && c.level == 1) c = {0, 300, nullptr};
      if ((state >> 28) != 0) c.level = -c.level;
      if (position + c.run + 1 > 63) break;
      position += c.run + 1;
      coefficients.push_back(c);
    }
    codes += coefficients.size();
  }
  ASSERT_GT(codes, 200u);
  for (const int shift : {0, 1}) {
    std::vector<std::uint8_t> pictures[2];
    int stride = 0;
    for (const bool escapesOnly : {false, true}) {
      SliceFixture f(2, true, shift);
      SliceFixture::Fill(f.Newer(), [](int, int, int) { return 128; });
      BitWriter w = SliceStart();
      for (const auto& coefficients : blocks) {
        w.Put("1");     // increment 1
        w.Put("01");    // coded, no motion
        w.Put("1010");  // coded_block_pattern: Y0 only
        for (const Coefficient& c : coefficients) {
          if (c.code != nullptr && !escapesOnly) {
            w.Put(c.code);
            w.Put(c.level < 0 ? 1 : 0, 1);
          } else {
            w.Put("0000 01");
            w.Put(static_cast<std::uint32_t>(c.run), 6);
            w.Put(static_cast<std::uint32_t>(c.level) & 0xFFF, 12);
          }
        }
        w.Put("10");  // end of block
      }
      ASSERT_EQ(f.Decode(End(w)), 0);
      const auto& b = f.Current()->bitmap;
      stride = b.rowBytes[0];
      pictures[escapesOnly].assign(b.planes[0], b.planes[0] + stride * (16 >> shift));
    }
    EXPECT_EQ(pictures[0], pictures[1]) << shift;
    // Every macroblock was decoded: its prediction stands beside its coded
    // block, which moved it somewhere.
    const int block = 8 >> shift;
    for (int mb = 0; mb < kWidth / 16; ++mb) {
      int moved = 0;
      for (int y = 0; y < 2 * block; ++y)
        for (int x = 0; x < 2 * block; ++x) {
          const int v = pictures[1][y * stride + mb * 2 * block + x];
          if (x < block && y < block)
            moved += v != 128;
          else
            ASSERT_EQ(v, 128) << shift << " " << mb;
        }
      EXPECT_GT(moved, 0) << shift << " " << mb;
    }
  }
}
