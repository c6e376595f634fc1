/*
 * Checks how VideoDecoder reads MPEG video headers and decodes intra slices, feeding it bit
 * strings packed with BitWriter or written out as bytes. Parsing leaves its results in the
 * decoder, so the order of calls matters: a sequence header comes first, then extensions, group
 * headers or a picture header, and slices last. Several tests reuse one decoder on purpose, to see
 * whether a later header replaces or keeps what an earlier one set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoVlc.h"
#include "mediafiles/testkit/BitWriter.h"

using namespace qd::mpeg;

namespace {

// Without matrices the fields add up to 64 bits, exactly 8 bytes. A matrix adds 64 bytes behind
// its flag, and a null pointer writes the flag as 0 and no values.
std::vector<std::uint8_t> SequenceHeader(int width, int height, bool marker = true,
                                         const int* intra = nullptr, const int* nonIntra = nullptr) {
  BitWriter w;
  w.Put(width, 12);
  w.Put(height, 12);
  w.Put(3, 4);       // 16:9
  w.Put(3, 4);       // 25 Hz
  w.Put(62500, 18);  // bit_rate_value
  w.Put(marker, 1);
  w.Put(112, 10);  // vbv_buffer_size
  w.Put(0, 1);     // constrained_parameters_flag
  w.Put(intra != nullptr, 1);
  for (int i = 0; intra && i < 64; ++i) w.Put(intra[i], 8);
  w.Put(nonIntra != nullptr, 1);
  for (int i = 0; nonIntra && i < 64; ++i) w.Put(nonIntra[i], 8);
  return w.Bytes();
}

}  // namespace

TEST(VideoHeaderTest, SequenceSizeLimits) {
  struct Case {
    int width, height;
    bool marker;
    int result;
  };
  // Both limits are inclusive: 1920 and 1152 pass, one more in either direction is refused. The
  // last case has a legal size and fails on its marker bit alone.
  const Case cases[] = {
      {1440, 1080, true, 0}, {1920, 1152, true, 0}, {1921, 1080, true, 1},
      {1920, 1153, true, 1}, {720, 576, false, 1},
  };
  for (const Case& c : cases) {
    VideoDecoder decoder;
    ASSERT_EQ(decoder.ParseSequenceHeader(SequenceHeader(352, 288).data(), 8), 0);
    const auto header = SequenceHeader(c.width, c.height, c.marker);
    EXPECT_EQ(decoder.ParseSequenceHeader(header.data(), header.size()), c.result)
        << c.width << "x" << c.height;
    // A refused header leaves the sizes in force that were.
    EXPECT_EQ(decoder.HorizontalSize(), c.result ? 352 : c.width);
    EXPECT_EQ(decoder.VerticalSize(), c.result ? 288 : c.height);
  }
}

TEST(VideoHeaderTest, LoadedMatricesLandInRasterOrder) {
  int intra[64], nonIntra[64];
  // The values 1 to 64 and 100 to 163 are all distinct and fit 8 bits, so a misplaced entry or a
  // swap of the two matrices shows.
  for (int i = 0; i < 64; ++i) intra[i] = i + 1, nonIntra[i] = 100 + i;
  VideoDecoder decoder;
  const auto header = SequenceHeader(1440, 1080, true, intra, nonIntra);
  ASSERT_EQ(header.size(), 8u + 128u);
  ASSERT_EQ(decoder.ParseSequenceHeader(header.data(), header.size()), 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(decoder.IntraMatrix()[kZigZagScan[i]], i + 1);
    EXPECT_EQ(decoder.NonIntraMatrix()[kZigZagScan[i]], 100 + i);
  }
  // Cut short: refused rather than read past the end.
  EXPECT_EQ(decoder.ParseSequenceHeader(header.data(), 100), 1);
  // Defaults again without the flags.
  const auto plain = SequenceHeader(1440, 1080);
  ASSERT_EQ(decoder.ParseSequenceHeader(plain.data(), plain.size()), 0);
  EXPECT_EQ(decoder.IntraMatrix()[0], 8);
  EXPECT_EQ(decoder.IntraMatrix()[63], 83);
  EXPECT_EQ(decoder.NonIntraMatrix()[17], 16);
}

TEST(VideoHeaderTest, ExtensionsGopAndQuantiserScale) {
  VideoDecoder decoder;
  const auto header = SequenceHeader(1440, 1080);
  ASSERT_EQ(decoder.ParseSequenceHeader(header.data(), header.size()), 0);
  // Sequence extension, main profile at high-1440 level, interlaced.
  const std::uint8_t ext420[] = {0x14, 0x62, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(decoder.ParseExtension(ext420, sizeof ext420), 0);
  EXPECT_EQ(decoder.ProgressiveSequence(), 0);
  // 4:2:2 is not decoded: the extension is ignored.
  const std::uint8_t ext422[] = {0x14, 0x6C, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(decoder.ParseExtension(ext422, sizeof ext422), 1);
  // The refused bytes also carry progressive_sequence 1 (0x6C against 0x62), so a value still 0
  // shows that nothing of them was stored.
  EXPECT_EQ(decoder.ChromaFormat(), 1);
  EXPECT_EQ(decoder.ProgressiveSequence(), 0);

  struct Gop {
    int h, m, s, p;
    std::uint32_t packed;
  };
  // The time code packs two decimal digits to a byte, hours on top: 23:59:59 picture 29 becomes
  // 0x23595929.
  for (const Gop& g : {Gop{1, 2, 3, 4, 0x01020304}, Gop{23, 59, 59, 29, 0x23595929}}) {
    BitWriter w;
    w.Put(0, 1);
    w.Put(g.h, 5);
    w.Put(g.m, 6);
    w.Put(1, 1);
    w.Put(g.s, 6);
    w.Put(g.p, 6);
    w.Put(1, 1);  // closed_gop
    w.Put(0, 1);
    const auto bytes = w.Bytes();
    EXPECT_EQ(decoder.ParseGroupOfPictures(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(decoder.TimeCode(), g.packed);
    EXPECT_EQ(decoder.ClosedGop(), 1);
  }

  // Picture coding extension with q_scale_type 1 and alternate scan.
  const std::uint8_t coding[] = {0x81, 0x11, 0x03, 0x14, 0x80};
  EXPECT_EQ(decoder.ParseExtension(coding, sizeof coding), 0);
  EXPECT_EQ(decoder.QScaleType(), 1);
  EXPECT_EQ(decoder.AlternateScan(), 1);
  EXPECT_EQ(decoder.QuantiserScale(9), 10);
  EXPECT_EQ(decoder.QuantiserScale(31), 112);
  const std::uint8_t linear[] = {0x81, 0x11, 0x03, 0x00, 0x80};
  decoder.ParseExtension(linear, sizeof linear);
  // The fourth byte is now 0 instead of 0x14, which clears q_scale_type: code 9 gives 2 * 9 = 18,
  // where the non-linear scale gave 10.
  EXPECT_EQ(decoder.QuantiserScale(9), 18);
}

TEST(VideoHeaderTest, SlicesOutsideThePictureAreDropped) {
  VideoDecoder decoder;
  decoder.lumaShift = decoder.cbShift = decoder.crShift = 0;
  const auto header = SequenceHeader(64, 32);
  ASSERT_EQ(decoder.ParseSequenceHeader(header.data(), header.size()), 0);
  const std::uint8_t picture[] = {0x00, 0x08, 0xFF, 0xF8};  // I picture
  decoder.ReadPictureHeader(picture, sizeof picture);
  VideoFrame* frame = new VideoFrame;
  ASSERT_TRUE(frame->Allocate(64, 32, 1, 1));
  frame->notValid = 0;
  const auto fill = [&] {
    // 48 and 24 rows are the picture's 32 and 16 plus one macroblock row, so a write just below
    // the picture is noticed too.
    for (int c = 0; c < 3; ++c)
      std::memset(frame->bitmap.planes[c], 0x55, frame->bitmap.rowBytes[c] * ((c ? 24 : 48)));
  };
  const auto changed = [&] {
    int n = 0;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < frame->bitmap.rowBytes[c] * (c ? 24 : 48); ++i)
        n += frame->bitmap.planes[c][i] != 0x55;
    return n;
  };
  // One grey macroblock: DC only, size 0 in every block.
  const auto slice = [](const std::string& increment) {
    BitWriter w;
    w.Put(1, 5);  // quantiser_scale_code
    w.Put(0, 1);  // extra_bit_slice
    w.Put(increment);
    w.Put("1");  // intra
    // "100" is DC size 0 for luma and "00" for chroma; "10" ends the block. With no difference
    // coded, DC stays at its reset prediction, which comes out as 128.
    for (int b = 0; b < 4; ++b) w.Put("100 10");
    for (int b = 0; b < 2; ++b) w.Put("00 10");
    w.Put(0, 32);
    return w.Bytes();
  };
  int row = -1;
  fill();
  auto bytes = slice("1");
  EXPECT_EQ(decoder.DecodeIntraSlice(2, bytes.data(), bytes.size(), frame, &row), 0);
  // Slice numbers start at 1, so slice 2 begins at luma row (2 - 1) * 16 = 16.
  EXPECT_EQ(row, 16);
  EXPECT_EQ(changed(), 16 * 16 + 2 * 8 * 8);
  EXPECT_EQ(frame->bitmap.planes[0][16 * frame->bitmap.rowBytes[0] + 5], 128);

  fill();
  // Slice 3 would start at row 32 of a 32-row picture. Dropping it is no error, hence 0.
  EXPECT_EQ(decoder.DecodeIntraSlice(3, bytes.data(), bytes.size(), frame, &row), 0);  // below the picture
  bytes = slice("0000 1000");  // increment 13: right of the picture
  EXPECT_EQ(decoder.DecodeIntraSlice(1, bytes.data(), bytes.size(), frame, &row), 0);
  // One fill serves both dropped slices, so this covers the two calls together.
  EXPECT_EQ(changed(), 0);

  frame->notValid = 1;
  // The same slice returned 0 above, so -1 comes from the frame's notValid flag.
  EXPECT_EQ(decoder.DecodeIntraSlice(1, bytes.data(), bytes.size(), frame, &row), -1);
  frame->Release();
}
