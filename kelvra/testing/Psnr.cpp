/*
 * Sums the squared differences of 8-bit samples and turns the sum into decibels against a peak of
 * 255. Sums of several planes can be added before the conversion.
 */
#include "testing/Psnr.h"

#include <cmath>

namespace kelvra::testkit {

double PsnrOfSquaredError(double squaredError, std::size_t samples) {
  // Keeps the division from meeting zero; empty runs end here too.
  if (squaredError == 0) return kIdenticalPsnr;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squaredError);
}

double SquaredError(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  return sum;
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  return PsnrOfSquaredError(SquaredError(a, b, count), count);
}

}  // namespace kelvra::testkit
