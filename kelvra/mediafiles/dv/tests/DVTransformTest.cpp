/*
 * Tests the DV decoder from the inverse transforms up to whole segments. The transforms are held
 * against double-precision references and against their plain variants, and the code and weight
 * tables against known entries. The segment tests build 400 compressed bytes with PutArea and
 * FillEmpty, decode them into a work area and read samples back by block slot. InitTables has to
 * run before the lookups and the segment decoders, so those tests call it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "mediafiles/dv/DVIdct.h"
#include "mediafiles/dv/DVSegmentDecoder.h"

namespace {

// A transform works in place: 64 coefficients of 16 bits go in, and 64 signed bytes come out in
// the first half of the same memory, which is where Sample reads.
struct alignas(16) Block {
  std::int16_t c[64] = {};
  std::int8_t Sample(int i) const { return reinterpret_cast<const std::int8_t*>(c)[i]; }
};

using Transform = void (*)(std::int16_t*);

// A lone DC gives a flat block of dc / 8 with halves rounded up, then saturated: 12 gives 1.5 and
// so 2, -12 gives -1.5 and so -1, and 1020 gives 127.5, which rounds to 128 and is held at 127.
TEST(DvIdctTest, DcOnlyAndSaturation) {
  struct Case {
    std::int16_t dc;
    int sample;
  } cases[] = {{1020, 127}, {-1024, -128}, {12, 2}, {-12, -1}, {4, 1}, {0, 0}, {32000, 127}, {-32000, -128}};
  for (Transform t : {qd::dv::Idct88, qd::dv::Idct248, qd::dv::Idct88Plain, qd::dv::Idct248Plain}) {
    for (const auto& c : cases) {
      Block b;
      b.c[0] = c.dc;
      t(b.c);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(b.Sample(i), c.sample) << "dc " << c.dc << " sample " << i;
    }
  }
}

// The exact transforms, rounded and saturated.
void Exact88(const std::int16_t* in, int* out) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int h = 0; h < 8; ++h)
          s += (v ? 1 : M_SQRT1_2) * (h ? 1 : M_SQRT1_2) / 4 * in[8 * v + h] *
               std::cos((2 * x + 1) * h * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
      // lround takes halves away from zero, unlike the transforms under test; the tolerance of one
      // in the comparison absorbs that.
      out[8 * y + x] = std::clamp(static_cast<int>(std::lround(s)), -128, 127);
    }
}

// Transforms the eight rows horizontally, then the columns as two four-point halves: rows 0 to 3
// hold the sum of the two fields and rows 4 to 7 their difference. Sum plus difference gives the
// even lines, sum minus difference the odd ones. The DC again comes out as dc / 8.
void Exact248(const std::int16_t* in, int* out) {
  double rows[8][8];
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int h = 0; h < 8; ++h)
        s += (h ? 1 : M_SQRT1_2) / 2 * in[8 * r + h] * std::cos((2 * x + 1) * h * M_PI / 16);
      rows[r][x] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int i = 0; i < 4; ++i) {
      double s = 0, d = 0;
      for (int v = 0; v < 4; ++v) {
        const double k = (v ? M_SQRT1_2 : 0.5) * std::cos((2 * i + 1) * v * M_PI / 8);
        s += k * rows[v][x];
        d += k * rows[4 + v][x];
      }
      out[8 * (2 * i) + x] = std::clamp(static_cast<int>(std::lround((s + d) * M_SQRT1_2)), -128, 127);
      out[8 * (2 * i + 1) + x] = std::clamp(static_cast<int>(std::lround((s - d) * M_SQRT1_2)), -128, 127);
    }
}

TEST(DvIdctTest, WithinOneOfExactAndVectorEqualsPlain) {
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dc(-1024, 1020), ac(-60, 60), which(0, 63);
  for (int round = 0; round < 2000; ++round) {
    Block b;
    b.c[0] = static_cast<std::int16_t>(dc(rng));
    for (int k = 0; k < 6; ++k) b.c[which(rng)] = static_cast<std::int16_t>(ac(rng));
    // The loop above can hit position 0, so the DC is set after it. Halving keeps it within -512
    // to 510, which leaves room for the other coefficients before samples saturate.
    b.c[0] = static_cast<std::int16_t>(dc(rng) / 2);
    for (int mode = 0; mode < 2; ++mode) {
      // Both variants overwrite their input, so each gets its own copy, while b stays intact for
      // the reference.
      Block v = b, p = b;
      int exact[64];
      (mode ? Exact248 : Exact88)(b.c, exact);
      (mode ? qd::dv::Idct248 : qd::dv::Idct88)(v.c);
      (mode ? qd::dv::Idct248Plain : qd::dv::Idct88Plain)(p.c);
      // Only the 64 sample bytes have to match, not what lies behind them.
      ASSERT_EQ(std::memcmp(v.c, p.c, 64), 0) << "mode " << mode;
      for (int i = 0; i < 64; ++i)
        ASSERT_LE(std::abs(v.Sample(i) - exact[i]), 1) << "mode " << mode << " at " << i;
    }
  }
}

TEST(DvIdctTest, FieldDifferenceAlternatesLines) {
  Block b;
  // Index 32 is the first coefficient of the difference half. On its own it means 200 / 8 = 25 on
  // even lines and -25 on odd lines.
  b.c[32] = 200;  // D(0, 0)
  qd::dv::Idct248(b.c);
  for (int x = 0; x < 8; ++x) {
    EXPECT_GT(b.Sample(x), 0);
    EXPECT_LT(b.Sample(8 + x), 0);
    EXPECT_EQ(b.Sample(x), -b.Sample(8 + x));
  }
}

// LookupCode takes the next 16 bits with the code at the top. A length of at least 3 and an
// advance of at least 1 mean that a decoding loop moves on whatever bits it meets. The end of
// block advances by 65, past the last of the 64 positions from any start.
TEST(DvSegmentTablesTest, EveryPrefixDecodesAndTablesAreStable) {
  qd::dv::InitTables();
  for (unsigned bits = 0; bits < 65536; ++bits) {
    const auto& e = qd::dv::LookupCode(bits);
    ASSERT_GE(e.length, 3) << bits;
    ASSERT_LE(e.length, 16) << bits;
    ASSERT_GE(e.advance, 1) << bits;
  }
  EXPECT_EQ(qd::dv::LookupCode(0x6000).advance, 65);  // end of block 0110
  EXPECT_EQ(qd::dv::LookupCode(0x6000).length, 4);
  EXPECT_EQ(qd::dv::LookupCode(0xFFFF).amplitude, -255);  // escape, amplitude 255, negative
  std::int32_t shift = 0;
  const std::int32_t* w = qd::dv::WeightsSD(15, 0, 0, 0, &shift);
  EXPECT_EQ(shift, 10);
  EXPECT_EQ(w[1], 2088);  // horizontal frequency 1
  EXPECT_EQ(w[2], 2216);  // horizontal frequency 2
  // The largest weight does not wrap: QNO 0, class 3, highest frequency.
  EXPECT_EQ(qd::dv::WeightsSD(0, 3, 0, 0, &shift)[63], 3940 * 32);
  EXPECT_EQ(qd::dv::Weights1080(1, 3, 0, 4, &shift)[63], 246 * 8);
  EXPECT_EQ(shift, 5);
  // A second InitTables must leave the tables as they were, not scale them again.
  qd::dv::InitTables();
  EXPECT_EQ(qd::dv::WeightsSD(15, 0, 0, 0, &shift)[1], 2088);
}

// Writes one block area: 9-bit DC, mode, class, then the given code bits.
void PutArea(std::uint8_t* area, int size, int dc, int mode, int klass, const std::string& codes) {
  std::string bits;
  for (int i = 8; i >= 0; --i) bits += ((dc >> i) & 1) ? '1' : '0';
  bits += mode ? '1' : '0';
  bits += (klass & 2) ? '1' : '0';
  bits += (klass & 1) ? '1' : '0';
  bits += codes;
  // Pads short codes with zeros, and also cuts off whatever doesn't fit the area.
  bits.resize(static_cast<std::size_t>(size) * 8, '0');
  for (int i = 0; i < size; ++i) {
    int byte = 0;
    for (int k = 0; k < 8; ++k) byte = byte << 1 | (bits[8 * i + k] == '1');
    area[i] = static_cast<std::uint8_t>(byte);
  }
}

// Five macroblocks of 80 bytes, and the work area they decode into. A block slot is 128 bytes,
// room for 64 coefficients, with the finished samples in its first 64.
struct Segment {
  std::uint8_t bytes[400] = {};
  alignas(16) std::uint8_t work[qd::dv::kWorkAreaBytes];
  std::int8_t Sample(int slot, int i) const { return static_cast<std::int8_t>(work[slot * 128 + i]); }
};

// Every block of every macroblock: DC `dc`, end of block at once.
void FillEmpty(Segment& s, const int* sizes, int blocks, int dc, int mode = 0) {
  for (int m = 0; m < 5; ++m) {
    std::uint8_t* p = s.bytes + 80 * m;
    p[3] = 15;
    int off = 4;
    for (int b = 0; b < blocks; ++b) {
      PutArea(p + off, sizes[b], dc, mode, 0, "0110");
      off += sizes[b];
    }
  }
}

// Area sizes in bytes for the blocks of a macroblock. Either list adds up to 76, which with the 4
// bytes before the first area fills the 80 of a macroblock.
constexpr int kSd[6] = {14, 14, 14, 14, 10, 10};
constexpr int kHd[8] = {10, 10, 10, 10, 10, 10, 8, 8};

TEST(DvSegmentTest, DcOnlyBlocksFillWithDcOverTwo) {
  qd::dv::InitTables();
  // The ends of the nine-bit range reach the ends of a sample: -256 * 4 >> 3 = -128 and 255 * 4 >>
  // 3 = 127. The mask below turns -256 into its nine-bit form, 0x100.
  for (int dc : {-256, 255, 0, 17}) {
    Segment s;
    FillEmpty(s, kSd, 6, dc & 0x1FF);
    qd::dv::DecodeSegmentSD(s.bytes, s.work);
    const int expected = (dc * 4) >> 3;
    for (int slot = 0; slot < 30; ++slot)
      for (int i = 0; i < 64; ++i) ASSERT_EQ(s.Sample(slot, i), expected) << dc;
  }
}

TEST(DvSegmentTest, LongBlocksBorrowSpareBitsInOrder) {
  qd::dv::InitTables();
  Segment s;
  FillEmpty(s, kSd, 6, 0);
  // Block 0 of macroblock 0 holds 30 codes (0, 1) = 90 bits, far more than its
  // 100 bits after the header allow once the end of block is added; the rest
  // spills into block 1's spare bits.
  std::string codes;
  for (int i = 0; i < 40; ++i) codes += "000";  // 40 coefficients of +1
  codes += "0110";
  // The codes take 40 * 3 + 4 = 124 bits: 100 fit here and 24 spill over. The cut falls inside the
  // 34th code, so the decoder has to join a code across two areas.
  const std::string inArea = codes.substr(0, 100);
  const std::string spill = codes.substr(100);
  PutArea(s.bytes + 4, 14, 0, 0, 0, inArea);
  PutArea(s.bytes + 18, 14, 0, 0, 0, "0110" + spill);
  qd::dv::DecodeSegmentSD(s.bytes, s.work);
  // The block got all 40 coefficients: compare against a block decoded from a
  // direct coefficient layout.
  alignas(16) std::int16_t direct[64] = {};
  std::int32_t shift;
  const std::int32_t* w = qd::dv::WeightsSD(15, 0, 0, 0, &shift);
  for (int i = 1; i <= 40; ++i) {
    const int pos = qd::dv::ScanOrder88()[i];
    // An amplitude of +1 dequantizes to the weight shifted down, for example 2088 >> 10 = 2 at
    // position 1.
    direct[pos] = static_cast<std::int16_t>(w[pos] >> shift);
  }
  qd::dv::Idct88(direct);
  EXPECT_EQ(std::memcmp(direct, s.work, 64), 0);
  // Block 1 (DC only) is untouched by the borrowing.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(s.Sample(1, i), 0);
}

TEST(DvSegmentTest, FiftyMegabitSkipsBlocksOneAndThree) {
  qd::dv::InitTables();
  Segment s;
  FillEmpty(s, kSd, 6, 100);
  // The fill makes sure that zeros found in slots 1 and 3 were written by the decoder. The checks
  // look at byte 2, as bytes 0 and 1 belong to the DC coefficient.
  std::memset(s.work, 0x55, sizeof s.work);
  qd::dv::DecodeSegment50(s.bytes, s.work);
  EXPECT_EQ(s.Sample(0, 0), 50);
  EXPECT_EQ(s.Sample(2, 0), 50);
  EXPECT_EQ(s.Sample(4, 0), 50);
  // Slots 1 and 3 hold their (cleared) coefficients, not samples of 50.
  EXPECT_EQ(s.Sample(1, 2), 0);
  EXPECT_EQ(s.Sample(3, 2), 0);
}

TEST(DvSegmentTest, FieldCoded1080MacroblocksInterleaveLines) {
  qd::dv::InitTables();
  for (bool is1080 : {true, false}) {
    Segment s;
    FillEmpty(s, kHd, 8, 0, 1);
    // Block 0 bright, block 2 dark: after interleaving, lines alternate.
    PutArea(s.bytes + 4, 10, 200, 1, 0, "0110");
    // Block 2 starts at 4 + 2 * 10 = 24. Its own mode bit is 0, so the interleaving expected at
    // 1080 lines can't depend on that bit being set.
    PutArea(s.bytes + 24, 10, 0x1FF & -200, 0, 0, "0110");
    (is1080 ? qd::dv::DecodeSegment1080 : qd::dv::DecodeSegment720)(s.bytes, s.work);
    if (is1080) {
      EXPECT_EQ(s.Sample(0, 0), 100);
      EXPECT_EQ(s.Sample(0, 8), -100);
      EXPECT_EQ(s.Sample(2, 0), 100);
      EXPECT_EQ(s.Sample(2, 8), -100);
    } else {
      EXPECT_EQ(s.Sample(0, 8), 100);
      EXPECT_EQ(s.Sample(2, 0), -100);
    }
  }
}

}  // namespace
