#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "picture/RowConverter.h"

namespace {

using namespace qd::bitmap;
using Bytes = std::vector<std::uint8_t>;

Bytes Convert(std::uint32_t dst, std::uint32_t src, const Bytes& in, std::uint32_t count,
              std::size_t outBytes, std::uint8_t fill = 0xEE) {
  RowConverter convert = GetRowConverter(dst, src);
  EXPECT_NE(convert, nullptr) << dst << " from " << src;
  Bytes out(outBytes, fill);
  if (convert) convert(out.data(), in.data(), count);
  return out;
}

TEST(RowConverterTest, ChooserFlagsAndInterleavers) {
  struct Case {
    std::uint32_t dst, src;
    bool withInterleaver;
    bool found;
    std::uint32_t flags;
  } cases[] = {
      {fmt::YUY2, fmt::YV12, false, false, 128},  // planar without somewhere to put the interleaver
      {fmt::YUY2, fmt::YV12, true, true, 129},
      {21, fmt::YV12, true, true, 3},
      {33, 33, false, false, 0},
      {fmt::BGR2, fmt::BGR2, false, false, 0},
      {36, fmt::BGR2, false, true, 3},
      {fmt::YUY2, fmt::UYVY, false, true, 2},
      {21, 20, false, true, 3},
      {22, 21, false, true, 1},
      {21, fmt::CMYK, false, true, 2},
      {22, fmt::CMYK, false, false, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t flags = 99;
    RowInterleaver interleaver = nullptr;
    RowConverter convert = GetRowConverter(c.dst, c.src, &flags, c.withInterleaver ? &interleaver : nullptr);
    EXPECT_EQ(convert != nullptr, c.found) << c.dst << " from " << c.src;
    EXPECT_EQ(flags, c.flags) << c.dst << " from " << c.src;
    if (c.withInterleaver) {
      EXPECT_NE(interleaver, nullptr);
    }
  }
}

// Every planar code is interleaved into the packed code of its colour
// family: that pair is a plain copy once interleaved. Packed codes stay.
TEST(RowConverterTest, PackedIntermediateOfPlanarCodes) {
  const std::uint32_t rec601[] = {fmt::QD40, fmt::QD41, fmt::QD42, fmt::QD44, fmt::YV12, fmt::YV16};
  const std::uint32_t rec709[] = {fmt::QD50, fmt::QD51, fmt::QD52, fmt::QD54};
  for (const auto& [codes, packed] :
       {std::pair{std::vector<std::uint32_t>(std::begin(rec601), std::end(rec601)), fmt::YUY2},
        std::pair{std::vector<std::uint32_t>(std::begin(rec709), std::end(rec709)), fmt::U709}}) {
    for (std::uint32_t code : codes) {
      EXPECT_EQ(PackedIntermediate(code), packed) << code;
      std::uint32_t flags = 0;
      RowInterleaver interleaver = nullptr;
      EXPECT_NE(GetRowConverter(packed, code, &flags, &interleaver), nullptr) << code;
      EXPECT_EQ(flags, kRowPlanarSource | kRowCopy) << code;
    }
  }
  for (std::uint32_t code : {fmt::YUY2, fmt::U709, fmt::UYVY, fmt::BGR8, 22u, 0u})
    EXPECT_EQ(PackedIntermediate(code), code) << code;
}

TEST(RowConverterTest, StudioRangeToRgb) {
  const Bytes black = {16, 128, 16, 128};
  // The pair form: every term carries +7, and the fourth byte repeats G.
  EXPECT_EQ(Convert(22, fmt::YUY2, black, 2, 8), (Bytes{2, 0, 2, 0, 2, 0, 2, 0}));
  // A8R8G8B8 output is opaque.
  EXPECT_EQ(Convert(21, fmt::YUY2, black, 2, 8), (Bytes{2, 0, 2, 255, 2, 0, 2, 255}));
  EXPECT_EQ(Convert(20, fmt::YUY2, black, 2, 6), (Bytes{0, 0, 0, 0, 0, 0}));
  // Sixteen pixels go as one block: no rounding term, fourth byte 0 (255 for A8R8G8B8).
  Bytes row16;
  for (int i = 0; i < 8; ++i) row16.insert(row16.end(), black.begin(), black.end());
  const Bytes x = Convert(22, fmt::YUY2, row16, 16, 64);
  const Bytes a = Convert(21, fmt::YUY2, row16, 16, 64);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Bytes(x.begin() + 4 * i, x.begin() + 4 * i + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(a[4 * i + 3], 255);
  }
}

TEST(RowConverterTest, BlockPathStoresToAnyAddress) {
  // Rows that start off a 16-byte boundary still convert (and give the same bytes).
  std::mt19937 random(3);
  Bytes in(64 + 1), out(64 + 3), aligned(64);
  for (auto& b : in) b = static_cast<std::uint8_t>(random());
  GetRowConverter(22, fmt::YUY2)(out.data() + 3, in.data() + 1, 16);
  Bytes copy(in.begin() + 1, in.end());
  GetRowConverter(22, fmt::YUY2)(aligned.data(), copy.data(), 16);
  EXPECT_EQ(Bytes(out.begin() + 3, out.end()), aligned);
}

TEST(RowConverterTest, RepackingIsReversibleAndWorksInPlace) {
  std::mt19937 random(5);
  Bytes row(2 * 22);
  for (auto& b : row) b = static_cast<std::uint8_t>(random());
  const Bytes yuy2 = Convert(fmt::YUY2, fmt::UYVY, row, 22, row.size());
  EXPECT_EQ(Convert(fmt::UYVY, fmt::YUY2, yuy2, 22, row.size()), row);
  Bytes inPlace = row;
  GetRowConverter(fmt::YUY2, fmt::UYVY)(inPlace.data(), inPlace.data(), 22);
  EXPECT_EQ(inPlace, yuy2);

  // 24-bit RGB to 4:2:2 where it lies: the result fills the first two thirds.
  Bytes rgb = {0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255};
  const Bytes separate = Convert(fmt::YUY2, 20, rgb, 4, 8);
  GetRowConverter(fmt::YUY2, 20)(rgb.data(), rgb.data(), 4);
  EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 8), separate);
  EXPECT_EQ(separate[0], 81);   // red
  EXPECT_EQ(separate[4], 234);  // white: the factors round down
}

TEST(RowConverterTest, SinglePixelRules) {
  struct Case {
    std::uint32_t dst, src;
    Bytes in;
    std::uint32_t count;
    Bytes out;
  } cases[] = {
      {21, fmt::BGR8, {255, 0, 0}, 1, {0, 0, 255, 255}},  // pure red, opaque
      {20, fmt::CMYK, {0, 0, 0, 0}, 1, {255, 255, 255}},  // no ink: white
      {20, fmt::CMYK, {0, 0, 0, 255}, 1, {0, 0, 0}},      // full black ink
      {20, fmt::CMYB, {255, 255, 255, 255}, 1, {255, 255, 255}},
      {fmt::YUY2, 50, {255, 0}, 2, {235, 128, 16, 128}},
      {fmt::YUY2, 50, {255}, 1, {0xEE, 0xEE}},  // half a pair: nothing
      {20, 23, {0xFF, 0xFF}, 1, {248, 252, 248}},
      {23, 21, {255, 255, 255, 0}, 1, {0xFF, 0xFF}},
      {26, fmt::BGR8, {0x12, 0x34, 0x56}, 1, {0x35, 0xF1}},
      {36, 20, {1, 2, 3}, 1, {0, 3, 0, 2, 0, 1, 0xFF, 0xFF}},
      {fmt::Y444, fmt::YUY2, {10, 20, 30, 40}, 2, {10, 20, 40, 30, 20, 40}},
      {fmt::YA14, fmt::YUY2, {10, 20, 30, 40}, 2, {40, 20, 10, 255, 40, 20, 30, 255}},
      {fmt::YUY2, fmt::Y444, {10, 20, 41, 30, 25, 40}, 2, {10, 22, 30, 40}},
      {21, 51, {77, 9}, 1, {77, 77, 77, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(c.dst, c.src, c.in, c.count, c.out.size()), c.out) << c.dst << " from " << c.src;
  }
}

// The 4-bit output carries what each field drops into the next pixel; a
// channel plus its carry is held at 255 so bright pixels never wrap to black.
TEST(RowConverterTest, FourBitCarry) {
  Bytes even(4 * 4, 8);
  const Bytes out = Convert(26, 21, even, 4, 8);
  EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x11, 0x11, 0x00, 0x00, 0x11, 0x11}));
  Bytes bright(4 * 2, 250);
  EXPECT_EQ(Convert(26, 21, bright, 2, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(RowConverterTest, PlanarInterleaversStayInsideTheRow) {
  const std::uint8_t y[7] = {1, 2, 3, 4, 5, 6, 7};
  const std::uint8_t u[7] = {10, 11, 12, 13, 14, 15, 16};
  const std::uint8_t v[7] = {20, 21, 22, 23, 24, 25, 26};
  const PlanarRow row{y, u, v};
  struct Case {
    std::uint32_t code;
    std::uint32_t count;
    Bytes out;  // 2 x count bytes, then the guard
  } cases[] = {
      {fmt::YV12, 5, {1, 10, 2, 20, 3, 11, 4, 21, 0xEE, 0xEE, 0xEE}},
      {fmt::QD44, 5, {1, 10, 2, 20, 3, 12, 4, 22, 5, 14, 0xEE}},
      {fmt::QD41, 7, {1, 10, 2, 20, 3, 10, 4, 20, 5, 11, 6, 21, 7, 11, 0xEE}},
  };
  for (const Case& c : cases) {
    std::uint32_t flags = 0;
    RowInterleaver interleave = nullptr;
    GetRowConverter(fmt::YUY2, c.code, &flags, &interleave);
    ASSERT_NE(interleave, nullptr);
    Bytes out(c.out.size(), 0xEE);
    interleave(out.data(), &row, c.count);
    EXPECT_EQ(out, c.out) << c.code;
  }
  // Single groups after the blocks take the mean chroma with the next group.
  std::uint8_t ly[24] = {}, lu[6] = {0, 0, 0, 0, 100, 200}, lv[6] = {0, 0, 0, 0, 50, 150};
  const PlanarRow longRow{ly, lu, lv};
  RowInterleaver interleave = nullptr;
  GetRowConverter(fmt::YUY2, fmt::QD41, nullptr, &interleave);
  Bytes out(48);
  interleave(out.data(), &longRow, 24);
  EXPECT_EQ(out[16 * 2 + 5], 150);  // group 4, second pair: (100 + 200) / 2
  EXPECT_EQ(out[20 * 2 + 5], 200);  // the last group keeps its own
}

}  // namespace

// 4:4:4 pictures reach the video textures as luma-chroma-alpha texels, so
// their pictures are not left blank.
TEST(RowConverterTest, FourFourFourToLumaChromaAlpha) {
  const Bytes yuv = {16, 128, 200, 235, 40, 90, 81, 7, 250};
  const Bytes expected = {200, 128, 16, 255, 90, 40, 235, 255, 250, 7, 81, 255};
  EXPECT_EQ(Convert(fmt::YA14, fmt::Y444, yuv, 3, 12), expected);
  EXPECT_EQ(Convert(fmt::YA94, fmt::Y709, yuv, 3, 12), expected);
  EXPECT_EQ(Convert(fmt::YA14, fmt::YA14, expected, 3, 12), expected);
  EXPECT_EQ(GetRowConverter(fmt::YA14, fmt::Y709), nullptr);  // the matrices differ
  EXPECT_EQ(RowBytesPerPixel(fmt::YA94), 4u);
  EXPECT_EQ(BytesPerPixel(fmt::YA14), 4u);
  EXPECT_EQ(BytesPerPixel(fmt::Y709), 3u);
}

// RGB pictures (an importer's BGRA) reach the video textures as
// luma-chroma-alpha texels too, by the 4:4:4 matrix: black, white, and red
// with its alpha kept.
TEST(RowConverterTest, RgbToLumaChromaAlpha) {
  const Bytes bgra = {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 7};
  EXPECT_EQ(Convert(fmt::YA14, 21, bgra, 3, 12),
            (Bytes{128, 128, 16, 255, 128, 128, 234, 255, 239, 91, 81, 7}));
  EXPECT_EQ(Convert(fmt::YA14, 22, bgra, 3, 12),
            (Bytes{128, 128, 16, 255, 128, 128, 234, 255, 239, 91, 81, 255}));
  const Bytes bgr = {0, 0, 0, 255, 255, 255, 0, 0, 255};
  EXPECT_EQ(Convert(fmt::YA14, 20, bgr, 3, 12),
            (Bytes{128, 128, 16, 255, 128, 128, 234, 255, 239, 91, 81, 255}));
}

// Pairs of 4:2:2 pixels become two texels sharing their chroma, for any
// count (blocks of eight and of four pairs and a tail).
TEST(RowConverterTest, FourTwoTwoToLumaChromaAlpha) {
  Bytes yuy2;
  for (int i = 0; i < 200; ++i) yuy2.push_back(static_cast<std::uint8_t>(7 * i + 3));
  for (std::uint32_t count : {2u, 8u, 10u, 16u, 22u, 32u, 38u, 46u, 70u, 100u}) {
    const Bytes out = Convert(fmt::YA14, fmt::YUY2, yuy2, count, 4 * count + 4);
    for (std::uint32_t p = 0; p < count; ++p) {
      const std::uint32_t pair = 4 * (p / 2);
      const Bytes expected = {yuy2[pair + 3], yuy2[pair + 1], yuy2[pair + 2 * (p % 2)], 255};
      EXPECT_EQ(Bytes(out.begin() + 4 * p, out.begin() + 4 * p + 4), expected) << count << " pixel " << p;
    }
    EXPECT_EQ(out[4 * count], 0xEE) << count;  // nothing past the row
  }
}
