#pragma once

#include <cstdint>

namespace qd::timecode {

// Packed time codes: one 32-bit word of binary-coded decimal fields (frames
// in bits 0-5, drop-frame flag bit 6, "+30 frames" flag bit 7, seconds 8-14,
// minutes 16-22, hours 24-30, negative bit 31).
inline constexpr std::uint32_t kDropFrame = 0x40;
inline constexpr std::uint32_t kPlus30 = 0x80;
inline constexpr std::uint32_t kNegative = 0x80000000;

// Rate codes: 0 25, 1 29.97 drop frame, 2 30, 3 24, 4 100, 5 59.94 drop frame
// in frame pairs, 6 counted as 30, 7 48, 8 50.
std::uint32_t EncodeTimecode(std::int32_t frames, std::uint32_t rate);
std::uint32_t EncodeDropFrameTimecode(std::int32_t frames, bool pairs);
// 0 for an unknown rate code.
std::uint32_t EncodeTimecodeForRate(std::int32_t frames, std::uint32_t rateCode);
std::uint32_t TimecodeRateFromFps(double fps);
// Writes "hh:mm:ss:ff" (with the given separators, "-" first when negative)
// and a terminating zero; `out` holds at least 13 characters.
void FormatTimecode(char* out, std::int32_t packed, char separator, char lastSeparator);

}  // namespace qd::timecode
