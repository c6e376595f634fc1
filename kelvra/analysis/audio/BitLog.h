#pragma once

#include <bit>
#include <cstdint>

namespace qd::ctrl {

// Level arithmetic on IEEE-754 bit patterns. The bit pattern of a positive
// float read as a signed integer grows by 2^23 for every doubling, so it is a
// logarithm (base 2, in units of 2^-23 octave) up to a small bend inside each
// octave. The checks compare levels with it instead of calling log().
inline std::int32_t BitLog(float x) { return std::bit_cast<std::int32_t>(x); }
inline float FromBitLog(std::int32_t bits) { return std::bit_cast<float>(bits); }

inline constexpr std::int32_t kBitLogOne = 0x3F800000;  // BitLog(1.0f)

// Square root by halving the bit-pattern logarithm about `centre` (an
// arithmetic shift, so values below 1 work too).
inline float BitSqrt(float x, std::int32_t centre) {
  return FromBitLog(((BitLog(x) - centre) >> 1) + centre);
}

}  // namespace qd::ctrl
