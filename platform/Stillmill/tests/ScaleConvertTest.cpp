#include <gtest/gtest.h>

#include <vector>

#include "Stillmill/ImageRenderer.h"

namespace {

TEST(ScaleConvert, CopiesBgraRowsOfTheSameSizeAndRefusesTheRest) {
  // 3 x 2 pixels, source rows of 12 bytes with 4 bytes of padding.
  std::vector<std::uint8_t> source(16 * 2);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i + 1);
  std::vector<std::uint8_t> destination(32 * 2, 0xEE);
  ASSERT_EQ(IR_ScaleConvert(source.data(), 16, 3, 2, IR_PixelFormat_BGRA_8u, 0, destination.data(), 32, 3, 2,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(destination[y * 32 + x], source[y * 16 + x]);
  EXPECT_EQ(destination[12], 0xEE);  // the padding of the destination is left alone
  struct {
    std::uint32_t from, to;
    std::int32_t width, rowBytes, result;
  } refused[] = {
      {IR_PixelFormat_YUY2_601, IR_PixelFormat_BGRA_8u, 3, 16, IR_ErrUnsupported},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u, 4, 16, IR_ErrUnsupported},  // another size
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u, 3, 8, IR_ErrSize},          // rows too short
  };
  for (const auto& r : refused)
    EXPECT_EQ(IR_ScaleConvert(source.data(), r.rowBytes, 3, 2, r.from, 0, destination.data(), 32, r.width, 2,
                              r.to, 0, 4),
              r.result);
  EXPECT_EQ(IR_ScaleConvert(nullptr, 16, 3, 2, IR_PixelFormat_BGRA_8u, 0, destination.data(), 32, 3, 2,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_ErrBadArgument);
}

}  // namespace
