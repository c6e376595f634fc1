/*
 * Exercises IR_Convert from packed 4:2:2 pictures to compressed DV frames. One test encodes a
 * generated ramp at each listed size and inspects the frame's structure instead of its picture
 * content; the other goes through calls that must be refused. Conversion works only between
 * IR_Initialize and IR_Terminate, and that state outlives a test, so each test ends by terminating
 * and the second can start from the uninitialized state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Stillmill/ImageRenderer.h"

namespace {

// One compressed format with the only picture size and frame size used for it here; every frame
// size is a multiple of the 12000-byte sequence, such as 480000 for 40 sequences.
struct Case {
  std::uint32_t code;
  int width;
  int height;
  std::uint32_t bytes;
  bool lines625;  // the header's system bit
};

constexpr Case kCases[] = {
    {IR_PixelFormat_DVCPROHD_1080_60, 1280, 1080, 480000, false},
    {IR_PixelFormat_DVCPROHD_1080_50, 1440, 1080, 576000, true},
    {IR_PixelFormat_DVCPROHD_720_60, 960, 720, 240000, false},
    {IR_PixelFormat_DVCPROHD_720_50, 960, 720, 288000, true},
    {IR_PixelFormat_DVCPRO50_525, 720, 480, 240000, false},
    {IR_PixelFormat_DVCPRO50_625, 720, 576, 288000, true},
};

// Even bytes are luma, a diagonal ramp within 16 to 235; odd bytes are chroma, 96 to 159 depending
// on the row. Bytes beyond width * 2 hold 0xEE.
std::vector<std::uint8_t> Ramp(int width, int height, int rowBytes) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(rowBytes) * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 2; ++x)
      picture[static_cast<std::size_t>(y) * rowBytes + x] =
          static_cast<std::uint8_t>(x % 2 == 0 ? 16 + (x / 2 + y) % 220 : 128 + (y % 64) - 32);
  return picture;
}

TEST(ImageRendererTest, EachFormatGivesAWholeDvFrameOfItsSize) {
  ASSERT_EQ(IR_Initialize(), IR_OK);
  for (const Case& c : kCases) {
    // Rows padded beyond width x 2 are read as rows, not as one block.
    const int rowBytes = c.width * 2 + 64;
    const std::vector<std::uint8_t> picture = Ramp(c.width, c.height, rowBytes);
    // The 16 extra bytes act as a guard: they must still be 0xA5 after the encode.
    std::vector<std::uint8_t> frame(c.bytes + 16, 0xA5);
    // For a compressed destination, the argument after the pointer carries the frame's size in
    // bytes, not a row length.
    ASSERT_EQ(IR_Convert(picture.data(), rowBytes, IR_PixelFormat_YUY2_709, frame.data(), c.bytes, c.code,
                         c.width, c.height, 4),
              IR_OK)
        << std::hex << c.code;
    // A DV frame: every 12000-byte sequence starts with a header block whose
    // system bit says 525 or 625 lines; nothing is written past the frame.
    for (std::uint32_t sequence = 0; sequence < c.bytes / 12000; ++sequence) {
      const std::uint8_t* header = frame.data() + sequence * 12000;
      EXPECT_EQ(header[0] >> 5, 0) << std::hex << c.code << " sequence " << sequence;
      EXPECT_EQ((header[3] & 0x80) != 0, c.lines625) << std::hex << c.code;
    }
    for (std::uint32_t i = c.bytes; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0xA5);
  }
  EXPECT_EQ(IR_Terminate(), IR_OK);
}

TEST(ImageRendererTest, RefusesWhatDoesNotFitTheFormat) {
  const std::vector<std::uint8_t> picture = Ramp(720, 576, 1440);
  std::vector<std::uint8_t> frame(288000);
  const std::uint32_t code = IR_PixelFormat_DVCPRO50_625;
  // Before IR_Initialize nothing converts.
  EXPECT_EQ(
      IR_Convert(picture.data(), 1440, IR_PixelFormat_YUY2_601, frame.data(), 288000, code, 720, 576, 4),
      IR_ErrNotInitialized);
  ASSERT_EQ(IR_Initialize(), IR_OK);
  struct Bad {
    const void* source;
    std::int32_t rowBytes;
    std::uint32_t sourceCode;
    std::uint32_t bytes;
    std::uint32_t code;
    int width;
    int height;
    std::int32_t expected;
  };
  // Each entry spoils one argument of a call that otherwise works: 240000 is the 525-line frame
  // size, 480 the 525-line height, and 1438 is two bytes short of 720 * 2.
  const Bad bad[] = {
      {nullptr, 1440, IR_PixelFormat_YUY2_601, 288000, code, 720, 576, IR_ErrBadArgument},
      {picture.data(), 1440, 0x1234, 288000, code, 720, 576, IR_ErrUnsupported},
      {picture.data(), 1440, IR_PixelFormat_YUY2_601, 288000, 0x09000021, 720, 576, IR_ErrUnsupported},
      {picture.data(), 1440, IR_PixelFormat_YUY2_601, 240000, code, 720, 576, IR_ErrSize},
      {picture.data(), 1440, IR_PixelFormat_YUY2_601, 288000, code, 720, 480, IR_ErrSize},
      {picture.data(), 1438, IR_PixelFormat_YUY2_601, 288000, code, 720, 576, IR_ErrSize},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(
        IR_Convert(b.source, b.rowBytes, b.sourceCode, frame.data(), b.bytes, b.code, b.width, b.height, 4),
        b.expected);
  // The very call refused before IR_Initialize now succeeds, so its arguments were not the cause,
  // and the refusals in between did no lasting harm.
  EXPECT_EQ(
      IR_Convert(picture.data(), 1440, IR_PixelFormat_YUY2_601, frame.data(), 288000, code, 720, 576, 4),
      IR_OK);
  EXPECT_EQ(IR_Terminate(), IR_OK);
  // One IR_Terminate undoes the one IR_Initialize, so a second has nothing left to end.
  EXPECT_EQ(IR_Terminate(), IR_ErrNotInitialized);
}

}  // namespace
