#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

namespace qd::audio::testing {

struct Spectrum {
  double frequency;     // of the strongest component, interpolated
  double amplitude;     // of the strongest component
  double worstOtherDb;  // strongest bin outside the main lobe, relative to the peak
};

// Hann-windowed radix-2 FFT of `signal` (power-of-two length) sampled at `rate`.
inline Spectrum Analyse(const std::vector<float>& signal, double rate) {
  const std::size_t n = signal.size();
  std::vector<std::complex<double>> x(n);
  double windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n));
    windowSum += w;
    x[i] = signal[i] * w;
  }
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const auto a = x[i + k];
        const auto b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  std::vector<double> mag(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) mag[k] = std::abs(x[k]) * 2 / windowSum;
  std::size_t peak = 1;
  for (std::size_t k = 1; k + 1 < n / 2; ++k)
    if (mag[k] > mag[peak]) peak = k;
  // Parabolic interpolation on the log magnitudes around the peak bin.
  const double a = std::log(mag[peak - 1]), b = std::log(mag[peak]), c = std::log(mag[peak + 1]);
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  double worst = 0;
  for (std::size_t k = 1; k < n / 2; ++k)
    if ((k + 50 < peak || k > peak + 50) && mag[k] > worst) worst = mag[k];
  // A Hann window's peak bin loses at most 1.42 dB between bins; correct it
  // with the interpolated offset.
  const double lobe =
      std::sin(std::numbers::pi * offset) / (std::numbers::pi * offset * (1 - offset * offset));
  const double amplitude = std::abs(offset) < 1e-9 ? mag[peak] : mag[peak] / lobe;
  return {(double(peak) + offset) * rate / double(n), amplitude, 20 * std::log10(worst / mag[peak])};
}

}  // namespace qd::audio::testing
