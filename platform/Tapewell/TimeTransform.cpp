/*
 * Maps times linearly at one constant rate: out = origin + (time - start) x rate, and back again.
 * The constructor splits the rate into an integer mantissa and a power of two, so both directions
 * work in 128-bit integers and round once instead of accumulating floating-point error. Objects
 * come from CreateTimeTransform, whose bounds on the rate keep the shifts and products in range,
 * and their fields do not change after construction.
 */
#include "Tapewell/TimeTransform.h"

#include <cmath>
#include <limits>

#include "Tapewell/CountedObject.h"

namespace YW {

namespace {

using yulmediatypes::TickTime;
using Wide = __int128;

TickTime Clamp(Wide value) {
  if (value > std::numeric_limits<TickTime>::max()) return std::numeric_limits<TickTime>::max();
  // The lowest tick value is never returned; results start one above it.
  if (value <= std::numeric_limits<TickTime>::min()) return std::numeric_limits<TickTime>::min() + 1;
  return static_cast<TickTime>(value);
}

// numerator / denominator rounded to nearest, halves away from zero.
Wide DivideRounded(Wide numerator, Wide denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  Wide q = numerator / denominator;
  Wide r = numerator % denominator;
  if (r < 0) r = -r;
  // The sign comes from the numerator because q may be 0: -1 / 2 gives q = 0 and r = 1, and rounds
  // to -1.
  if (2 * r >= denominator) q += numerator < 0 ? -1 : 1;
  return q;
}

class TimeTransform final : public CountedObject<ITimeTransform, kIID_ITimeTransform> {
 public:
  TimeTransform(TickTime start, double rate, TickTime origin) : start_(start), rate_(rate), origin_(origin) {
    // rate = mantissa x 2^exponent exactly, mantissa a 53-bit integer.
    int exponent = 0;
    const double fraction = std::frexp(rate, &exponent);
    mantissa_ = static_cast<std::int64_t>(std::ldexp(fraction, 53));
    exponent_ = exponent - 53;
    // Dropping factors of two keeps later products small. A rate of 1.5 ends as mantissa 3 and
    // exponent -1, a rate of 4 as mantissa 4 and exponent 0.
    while (mantissa_ != 0 && mantissa_ % 2 == 0 && exponent_ < 0) {
      mantissa_ /= 2;
      ++exponent_;
    }
  }
  std::int32_t MapTime(TickTime* out, TickTime time, std::int32_t) const override {
    if (time == yulmediatypes::kTime_Invalid || out == nullptr) return -1;
    const Wide d = static_cast<Wide>(time) - start_;
    Wide scaled = d * mantissa_;
    if (exponent_ >= 0) {
      scaled *= static_cast<Wide>(1) << exponent_;
    } else if (exponent_ > -120) {
      // With start 100, rate 1.5 and origin 10, time 103 gives 3 x 3 = 9, halved and rounded to 5,
      // so 15.
      scaled = DivideRounded(scaled, static_cast<Wide>(1) << -exponent_);
    } else {
      scaled = 0;
    }
    *out = Clamp(scaled + origin_);
    return 0;
  }
  std::int32_t UnmapTime(TickTime* out, TickTime time, std::int32_t) const override {
    // A zero rate maps every time to the origin and so has no inverse.
    if (time == yulmediatypes::kTime_Invalid || out == nullptr || mantissa_ == 0) return -1;
    const Wide d = static_cast<Wide>(time) - origin_;
    // d / (m x 2^e): with d = q x m + r, q x 2^-e plus r x 2^-e / m rounded.
    Wide back;
    if (exponent_ >= 0) {
      back = DivideRounded(d, static_cast<Wide>(mantissa_) << exponent_);
    } else {
      const int k = -exponent_;
      // Shifting d itself by k could overflow 128 bits, so quotient and remainder are scaled
      // apart. Undoing the 15 above: d = 5, q = 1, r = 2, then 2 + round(4 / 3) = 3, which returns
      // 103.
      const Wide q = d / mantissa_;
      const Wide r = d % mantissa_;
      const Wide limit = static_cast<Wide>(1) << (120 - k);
      // From this limit on, q x 2^k would reach 2^120, far past any tick value, so the product is
      // not formed.
      if (q >= limit || q <= -limit) {
        back = q > 0 ? std::numeric_limits<TickTime>::max() : std::numeric_limits<TickTime>::min();
      } else {
        back = q * (static_cast<Wide>(1) << k) + DivideRounded(r * (static_cast<Wide>(1) << k), mantissa_);
      }
    }
    *out = Clamp(back + start_);
    return 0;
  }
  double GetRateAt(TickTime) const override { return rate_; }

 private:
  TickTime start_;
  double rate_;
  TickTime origin_;
  std::int64_t mantissa_ = 0;
  int exponent_ = 0;
};

}  // namespace

// Gives an empty reference for a rate that is not finite or is out of bounds, so callers must test
// the result. Zero is accepted, and the extent has no effect.
TimeTransformRef CreateTimeTransform(TickTime start, double rate, TickTime origin, TickTime /*extent*/) {
  // Rates of speed changes lie far inside these bounds; outside them the
  // exact arithmetic below would not fit its 128 bits.
  if (!std::isfinite(rate) || std::fabs(rate) > 0x1p20 || (rate != 0.0 && std::fabs(rate) < 0x1p-20))
    return {};
  return TimeTransformRef(new TimeTransform(start, rate, origin));
}

}  // namespace YW
