/*
 * Builds the interpolation filter for sample rate conversion: one row of windowed-sinc taps per
 * phase, each tap weighted by KaiserWindow.
 */
#include "capture/audio/PolyphaseFilter.h"

#include <algorithm>
#include <numbers>

#include "capture/audio/MathRoutines.h"

namespace qd::audio {

double KaiserWindow(double x) {
  // The series for I0 sums the squares of z^k / k!, with z half the argument. At x = 1, z is 0 and
  // the result is 1.
  const double z = 16.0 * qd::math::Sqrt(std::max(0.0, 1.0 - x * x)) / 2.0;
  double sum = 1.0;
  double power = 1.0;  // z^k / k!
  for (int k = 1; k < 500; ++k) {
    power *= z / k;
    const double term = power * power;
    sum += term;
    if (!(term > sum * 1e-21)) break;
  }
  return sum;
}

std::vector<float> BuildPolyphaseFilter(std::uint32_t deviceRate, std::uint32_t sourceRate,
                                        std::uint32_t phases) {
  std::vector<float> table(static_cast<std::size_t>(phases) * kFilterTaps);
  if (phases == 0 || sourceRate == 0) return table;
  // Lowers the cutoff only when the device rate is below the source rate: 48000 to 44100 gives
  // 0.91875.
  const double cutoff = std::min(1.0, static_cast<double>(deviceRate) / sourceRate);
  double taps[kFilterTaps];
  for (std::uint32_t p = 0; p < phases; ++p) {
    const double f = static_cast<double>(p) / phases;
    double total = 0.0;
    for (int i = 0; i < kFilterTaps; ++i) {
      const double t = (i - 15) - f;
      const double x = t * cutoff * std::numbers::pi;
      const double sinc = qd::math::Fabs(x) < 1.8e-8 ? 1.0 : qd::math::Sin(x) / x;
      taps[i] = sinc * KaiserWindow(t / 16.0);
      total += taps[i];
    }
    // Dividing by the total also cancels the window's missing normalisation.
    for (int i = 0; i < kFilterTaps; ++i)
      table[static_cast<std::size_t>(p) * kFilterTaps + i] = static_cast<float>(taps[i] / total);
  }
  return table;
}

}  // namespace qd::audio
