/*
 * Paints numbered still pictures, computing the radial and sweep patterns here and handing bars
 * and ramps to shared painters. PaintTestPattern looks up the format for the code, checks that the
 * rows can hold it, stores the format in the record and picks a painter; MakePatternBitmap
 * allocates first and then takes the same path. The format table and the switch must agree,
 * because the wheel painter writes a byte layout fixed by the code and does not look at the
 * format.
 */
#include "picture/TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "picture/PatternPainters.h"
#include "picture/PixelFormat.h"

namespace qd::bitmap {

namespace {

// The colour-bar tables: top band, bottom band, and the thirds of the second
// and fifth sixths of the bottom band.
constexpr std::uint32_t kTopA[7] = {YuvWord(190, 128, 128), YuvWord(210, 16, 146),  YuvWord(170, 166, 16),
                                    YuvWord(145, 54, 34),   YuvWord(106, 202, 222), YuvWord(81, 90, 240),
                                    YuvWord(41, 240, 110)};
constexpr std::uint32_t kBottomA[6] = {YuvWord(128, 182, 44), YuvWord(255, 128, 128), YuvWord(128, 211, 182),
                                       YuvWord(16, 128, 128), YuvWord(16, 128, 128),  YuvWord(16, 128, 128)};
constexpr std::uint32_t kTopB[7] = {YuvWord(180, 128, 128), YuvWord(161, 44, 142), YuvWord(131, 156, 44),
                                    YuvWord(112, 72, 58),   YuvWord(84, 184, 198), YuvWord(65, 100, 212),
                                    YuvWord(35, 212, 114)};
constexpr std::uint32_t kBottomB[6] = {YuvWord(58, 182, 44),  YuvWord(235, 128, 128), YuvWord(58, 211, 182),
                                       YuvWord(16, 128, 128), YuvWord(16, 128, 128),  YuvWord(16, 128, 128)};
// Greys around studio white: 10 above it, 235 itself and 10 below. The next table brackets black,
// 16, with 7 and 26.
constexpr std::uint32_t kSecondSixth[3] = {YuvWord(245, 128, 128), YuvWord(235, 128, 128),
                                           YuvWord(225, 128, 128)};
constexpr std::uint32_t kFifthSixth[3] = {YuvWord(7, 128, 128), YuvWord(16, 128, 128), YuvWord(26, 128, 128)};

constexpr std::uint32_t kFormats[kTestPatternCount] = {20,        fmt::YUY2, fmt::YUY2, fmt::YUY2, fmt::U709,
                                                       fmt::U709, fmt::YUY2, fmt::YUY2, fmt::YUY2, fmt::YUY2,
                                                       20,        20,        20,        20,        20};

// Full colours as bytes B, G, R.
constexpr std::uint8_t kBlack[3] = {0, 0, 0};
constexpr std::uint8_t kRed[3] = {0, 0, 255};
constexpr std::uint8_t kGreen[3] = {0, 255, 0};
constexpr std::uint8_t kBlue[3] = {255, 0, 0};
constexpr std::uint8_t kWhite[3] = {255, 255, 255};

std::uint8_t Byte(float v) { return static_cast<std::uint8_t>(static_cast<int>(v)); }

// Where a pixel lies on the radial patterns: its distance-based level L
// (1 at the centre, 0 from the edge of the unit circle) and its angle
// (0 at the top, turning clockwise).
struct Polar {
  float level;
  float angle;
};

Polar At(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // Each axis is scaled by its own half size, so on a picture that is not square the unit circle
  // becomes an ellipse. At width 720, x = 0 gives -1 and x = 360 gives 0.
  const float halfW = static_cast<float>(width / 2), halfH = static_cast<float>(height / 2);
  const float fx = (static_cast<float>(x) - halfW) / halfW;
  const float fy = (static_cast<float>(y) - halfH) / halfH;
  const float r = std::sqrt(fx * fx + fy * fy);
  // Corners lie outside the circle, where 1 - r is negative, hence the clamp. Since y grows
  // downwards, passing fx first and -fy second puts angle 0 at the top.
  return {std::clamp(1.0f - r, 0.0f, 1.0f), std::atan2(fx, -fy)};
}

// One byte of the hue wheel: the share of the hue `t` (in turns) that lies
// within a third of a turn.
std::uint8_t HueByte(float t, bool wrapAtHalf) {
  // Hues shifted by a third reach about 0.83 turns either way, and one wrap brings them back
  // within half a turn. The byte then falls evenly from 255 at t = 0 through 127 at a sixth to 0
  // at a third.
  if (t < -0.5f) t += 1.0f;
  if (t > 0.5f || (wrapAtHalf && t == 0.5f)) t -= 1.0f;
  const float c = std::min(std::fabs(t), 1.0f / 3.0f);
  return Byte((1.0f / 3.0f - c) * 255.0f * 3.0f);
}

void PaintWheels(bitmap_t& b, std::uint32_t code, std::size_t rowSize) {
  const std::uint32_t w = b.width, h = b.height;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = b.planes[0] + rowSize * y;
    if (code == 0) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // The three bytes see the same hue a third of a turn apart: blue peaks at the top, red a
        // third clockwise from it and green a third anticlockwise.
        const float hue = At(x, y, w, h).angle / 6.28f;
        row[3 * x] = HueByte(hue, false);
        row[3 * x + 1] = HueByte(hue + 1.0f / 3.0f, true);
        row[3 * x + 2] = HueByte(hue - 1.0f / 3.0f, false);
      }
    } else if (code == 1) {
      // Two pixels share one U and one V byte, so the loop needs whole pairs: at width 5 they
      // start at 0 and 2, and pixel 4 is not written.
      for (std::uint32_t x = 0; x + 1 < w; x += 2) {
        const Polar p = At(x, y, w, h);
        const std::uint8_t luma = Byte(p.level * 219.0f + 16.0f);
        row[2 * x] = row[2 * x + 2] = luma;
        row[2 * x + 1] = Byte(std::sin(p.angle) * 127.0f + 128.0f);
        row[2 * x + 3] = Byte(std::cos(p.angle) * 127.0f + 128.0f);
      }
    } else {  // 6, 7 radial luma; 9 sweep
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t luma;
        if (code == 9) {
          // The phase grows with the square of x, so the frequency climbs steadily to nearly half
          // a cycle per pixel at the right edge. Luma swings 100 either side of 123.
          const float argument =
              static_cast<float>(x) * static_cast<float>(x) / static_cast<float>(w) * 1.5707964f;
          luma = static_cast<std::uint8_t>(123 - static_cast<int>(std::sin(argument) * -100.0f));
        } else {
          const float l = At(x, y, w, h).level;
          // The extra half rounds code 6 to the nearest level from 16 to 235. Code 7 starts at 16
          // for level 0 and ends near 234, since exp(-log(219)) leaves 1/219 of the range.
          luma = code == 6 ? Byte(l * 219.0f + 16.5f)
                           : Byte(219.0f - 219.0f * std::exp(-std::log(219.0f) * std::pow(l, 1.8f)) + 16.0f);
        }
        row[2 * x] = luma;
        row[2 * x + 1] = 128;
      }
    }
  }
}

void PaintRamps(bitmap_t& b, std::uint32_t code) {
  const std::uint32_t h = b.height;
  // The last band runs to h and so takes the rows the division leaves over: height 100 splits at
  // 33 and 66.
  const std::uint32_t third1 = h / 3, third2 = 2 * h / 3;
  if (code == 8) {
    PaintLumaRamp(0, third1, b, 16, 235);
    PaintLumaSteps(b, third1, third2, 235, 16, 16);
    PaintLumaSteps(b, third2, h, 16, 235, 8);
    return;
  }
  if (code >= 10 && code <= 12) {
    const std::uint8_t* colour = code == 10 ? kRed : code == 11 ? kGreen : kBlue;
    PaintRGBRamp(0, third1, b, kBlack, colour);
    PaintRGBSteps(colour, kBlack, b, third1, third2, 16);
    PaintRGBSteps(kBlack, colour, b, third2, h, 8);
    return;
  }
  // 13 and 14: four pairs of colours, a quarter of the height each.
  const std::uint8_t* pairs[4][2] = {{kBlack, kRed}, {kGreen, kBlack}, {kBlack, kBlue}, {kWhite, kBlack}};
  for (std::uint32_t k = 0; k < 4; ++k) {
    // Multiplying before dividing makes the bands meet at any height: 10 rows split at 0, 2, 5, 7
    // and 10.
    const std::uint32_t first = k * h / 4, end = (k + 1) * h / 4;
    if (code == 13) {
      PaintRGBRamp(first, end, b, pairs[k][0], pairs[k][1]);
    } else {
      PaintRGBSteps(pairs[k][0], pairs[k][1], b, first, end, 16);
    }
  }
}

}  // namespace

std::uint32_t TestPatternFormat(std::uint32_t code) { return code < kTestPatternCount ? kFormats[code] : 0; }

void PaintTestPattern(bitmap_t& b, std::uint32_t code) {
  if (!b.HasPixels()) return;
  const std::uint32_t format = TestPatternFormat(code);
  const std::uint16_t bytes = BytesPerPixel(format);
  const std::size_t rowSize = (static_cast<std::size_t>(bytes) * b.width + 3) & ~static_cast<std::size_t>(3);
  const std::size_t stride = static_cast<std::size_t>(std::abs(b.rowBytes[0]));
  // Rows too short for the pattern are refused before the record is changed, so its format stays
  // as it was.
  if (stride != 0 && stride < rowSize) return;
  b.bytesPerPixel = bytes;
  b.fourcc = format;
  // A record without a stride gets rows of the pattern's row size, which
  // every painter then steps by.
  if (stride == 0) b.rowBytes[0] = static_cast<std::int32_t>(rowSize);
  switch (code) {
    case 0:
    case 1:
    case 6:
    case 7:
    case 9:
      PaintWheels(b, code, rowSize);
      break;
    case 2:
    case 4:
      PaintColorBars(b, kTopB, kBottomB, kFifthSixth, kSecondSixth);
      break;
    case 3:
    case 5:
      PaintColorBars(b, kTopA, kBottomA, kFifthSixth, kSecondSixth);
      break;
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      PaintRamps(b, code);
      break;
    default:
      break;
  }
}

void MakePatternBitmap(bitmap_t& b, std::uint32_t code) {
  // Format and pixel size come first because SetStride works out the row size from them. A failed
  // allocation returns unpainted and without a report.
  b.fourcc = TestPatternFormat(code);
  b.bytesPerPixel = BytesPerPixel(b.fourcc);
  b.SetStride(4);
  if (!b.Allocate(0)) return;
  PaintTestPattern(b, code);
}

}  // namespace qd::bitmap
