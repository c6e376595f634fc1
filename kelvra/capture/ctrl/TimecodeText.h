#pragma once

#include <cstdint>

namespace qd::ctrl {

// The frame-rate code of a rate in frames per second: the nearest of 25,
// 29.97, 30, 23.976 or 24, 100, 59.94, 60, 48, 50 within 0.1 (codes 0 to 8);
// otherwise 2 below 30 and 6 above.
std::uint32_t FrameRateToCode(double rate);

// The packed time code of a frame count at a rate code: 0 at 25, 1 at 30
// with drop-frame numbering, 2 and 6 at 30, 3 at 24, 4 at 100, 5 at 60 with
// drop-frame numbering, 7 at 48, 8 at 50; 0 for any other code. Frame numbers
// from 40 on are written with the "plus 30" bit.
std::uint32_t FrameCountToTimecode(std::int64_t frames, std::uint32_t rateCode);

// Writes "hh<s>mm<s>ss<s>ff" (13 units with the terminating zero at most);
// with ':' as the separator the one before the frames is `last`. A negative
// time code starts with '-'.
void FormatTimecode(char16_t* text, std::uint32_t timecode, char16_t separator, char16_t last);

}  // namespace qd::ctrl
