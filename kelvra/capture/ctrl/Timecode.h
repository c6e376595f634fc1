#pragma once

#include <cstdint>

namespace qd::ctrl {

// A packed time code as DV subcode carries it: BCD frames (bits 0-5, bit 6
// drop-frame, bit 7 adds 30 frames), seconds (8-14), minutes (16-22), hours
// (24-29), bit 31 for a negative time code.
inline constexpr std::uint32_t kNoTimecode = 0x3F7F7F3F;
inline constexpr std::uint32_t kTimecodeDropFrame = 0x40;

// Frame-rate codes: 0 25, 1 29.97 drop-frame, 2 30, 3 24, 4 100, 5 59.94
// drop-frame, 6 60, 7 48, 8 50.
enum FrameRateCode : std::uint32_t {
  kRate25 = 0,
  kRate2997 = 1,
  kRate30 = 2,
  kRate24 = 3,
  kRate100 = 4,
  kRate5994 = 5,
  kRate60 = 6,
  kRate48 = 7,
  kRate50 = 8,
};

// The frame count of a time code at a rate code; a code above 8 leaves
// `*frames` untouched.
void TimecodeToFrameCount(std::uint32_t timecode, std::uint32_t rateCode, std::int32_t* frames);
// Drop-frame count when `fps` is 30 or 60 and the time code says drop-frame,
// else the plain count at `fps`.
std::int32_t TimecodeToFrameCountAtRate(std::uint32_t timecode, std::uint32_t fps);
// The drop-frame count at 60 (sixty set) or 30 frames per second.
std::int32_t DecodeDvTimecode(std::uint32_t timecode, bool sixty);

}  // namespace qd::ctrl
