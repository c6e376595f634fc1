#pragma once

#include <cstddef>
#include <cstdint>

// How close a decoded picture comes to a reference, for decoders judged
// against an independent one.
namespace kelvra::testkit {

// The value given for identical samples, where the ratio has no bound.
inline constexpr double kIdenticalPsnr = 99.0;

// Peak signal-to-noise ratio in dB of 8-bit samples, from the sum of squared
// differences over `samples` samples.
double PsnrOfSquaredError(double squaredError, std::size_t samples);

// The same of two runs of `count` 8-bit samples.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

// The sum of squared differences of two runs, for comparisons made of
// several planes or rows.
double SquaredError(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);

}  // namespace kelvra::testkit
