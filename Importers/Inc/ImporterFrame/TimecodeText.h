#pragma once

#include <cstdint>

namespace ImporterFrame {

// A frame count to show as timecode. The rate class picks the counting:
// 0 = 25 frames a second, 2 = 24, anything else 30 (29.97 when the
// drop-frame flag is 1; such a count always counts in class 1).
struct TimecodeCounter {
  std::int32_t frames = 0;
  std::uint8_t dropFrame = 0;
  std::uint8_t rateClass = 0;
};

// Packed BCD timecode: hours in bits 2-7, minutes 9-15, seconds 17-23, the
// drop-frame flag in bit 25, frames in bits 26-31 (tens above units in each).
using PackedTimecode = std::uint32_t;

// A count of a day or more is reduced by a day; a negative count wraps back
// from the end of the day. With `noCorrection` clear, drop-frame counting
// skips frames 0 and 1 of every minute but each tenth.
void FramesToPackedTimecode(TimecodeCounter* counter, PackedTimecode* packed, bool noCorrection);

// "hh:mm:ss:ff" and a NUL into `text` (at least 12 bytes); answers `text`.
char* PackedTimecodeToText(char* text, PackedTimecode packed);

// The counter's timecode as text, with ";" between the fields when it counts
// drop-frame; `text` holds at least 12 bytes.
void FramesToTimecodeText(TimecodeCounter* counter, char* text);

}  // namespace ImporterFrame
