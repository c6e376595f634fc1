/*
 * Replaces a claimed pixel aspect ratio with the standard one it approximates, provided the frame
 * size belongs to that shape. One constant table limits the candidates by width and height, the
 * other gives further decimal values under which a candidate is also recognised. No state is kept,
 * and the first matching row wins.
 */
#include "Tapewell/PixelAspect.h"

#include <cmath>

namespace YW {

namespace {

struct Shape {
  std::int32_t width;
  std::int32_t minHeight;
  std::int32_t maxHeight;
  yulmediatypes::PixelAspectRatio shape;
};

// The standard shapes and the frame sizes they belong to: NTSC DV 480 or
// 486 lines, PAL DV 576.
constexpr Shape kShapes[] = {
    {720, 480, 486, yulmediatypes::kPixelAspectRatio_DVNTSC},
    {720, 480, 486, yulmediatypes::kPixelAspectRatio_DVNTSCWide},
    {720, 576, 576, yulmediatypes::kPixelAspectRatio_DVPAL},
    {720, 576, 576, yulmediatypes::kPixelAspectRatio_DVPALWide},
    {1440, 1080, 1080, yulmediatypes::kPixelAspectRatio_HDAnamorphic1080},
    {1280, 1080, 1080, yulmediatypes::kPixelAspectRatio_DVCProHD},
};

// The older roundings of the same shapes that files carry.
struct Claim {
  double value;
  yulmediatypes::PixelAspectRatio shape;
};
constexpr Claim kClaims[] = {
    {0.9, yulmediatypes::kPixelAspectRatio_DVNTSC},
    {1.2, yulmediatypes::kPixelAspectRatio_DVNTSCWide},
    {16.0 / 15.0, yulmediatypes::kPixelAspectRatio_DVPAL},
    {64.0 / 45.0, yulmediatypes::kPixelAspectRatio_DVPALWide},
};

double Value(const yulmediatypes::PixelAspectRatio& r) {
  return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
}

bool Near(double a, double b) { return std::fabs(a - b) <= 0.005 * b; }

}  // namespace

yulmediatypes::PixelAspectRatio CorrectedPixelAspectRatio(const yulmediatypes::PixelAspectRatio& claimed,
                                                          std::int32_t width, std::int32_t height) {
  if (claimed.numerator <= 0 || claimed.denominator <= 0) return yulmediatypes::kPixelAspectRatio_Square;
  const double value = Value(claimed);
  for (const Shape& s : kShapes) {
    if (width != s.width || height < s.minHeight || height > s.maxHeight) continue;
    if (Near(value, Value(s.shape))) return s.shape;
    // Only roundings of the current candidate count: 9/10 at 720 x 480 becomes DVNTSC, while at
    // 1920 x 1080 no row fits and the claim is returned as given.
    for (const Claim& c : kClaims)
      if (c.shape == s.shape && Near(value, c.value)) return s.shape;
  }
  return claimed;
}

}  // namespace YW
