/*
 * Gives one interleaved channel's level in dB as the peak of a sine of equal power, 32767 being 0
 * dB; -200 means no samples.
 */
#include "testing/ToneLevel.h"

#include <cmath>

namespace kelvra::testkit {

double ToneLevelDb(const std::vector<std::int16_t>& samples, int channel, int channels, std::size_t skip) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = skip * channels + channel; i < samples.size(); i += channels, ++n)
    sum += double(samples[i]) * samples[i];
  return n == 0 ? -200.0 : 20.0 * std::log10(std::sqrt(2.0 * sum / double(n)) / 32767.0);
}

}  // namespace kelvra::testkit
