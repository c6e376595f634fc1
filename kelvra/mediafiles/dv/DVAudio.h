#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::dv {

// Writes one stereo pair of the frame's audio as interleaved signed 16-bit
// samples (left, right) into `out`, which holds `outBytes` bytes. Returns the
// bytes written (4 per stereo sample); 0 when the rate is not supported or the
// pair is not inside the `length` bytes of the frame. `pair` 0 is the first.
std::size_t ExtractAudio(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                         std::size_t outBytes, int pair);

// The 16-bit value of a 12-bit nonlinear audio code (0x8000 for the error code).
std::int16_t ExpandTwelveBitSample(int code);

}  // namespace qd::dv
