#pragma once

#include <cstdint>

namespace qd::ctrl {

// Packed time codes, as DV subcode and AAUX/VAUX packs carry them: one 32-bit
// word of BCD fields. Frames in bits 0-5 (units 0-3, tens 4-5), bit 6 the
// drop-frame flag, bit 7 adds 30 to the frames; seconds in bits 8-14, minutes
// in 16-22, hours in 24-29; bit 31 marks a negative time code. Every time-code
// conversion of the program lives here, so that writing a time code and
// reading it back agree.
inline constexpr std::uint32_t kTimecodeDropFrame = 0x40;
inline constexpr std::uint32_t kTimecodePlus30 = 0x80;
inline constexpr std::uint32_t kTimecodeNegative = 0x80000000;
// The digit fields without the flags.
inline constexpr std::uint32_t kTimecodeDigits = 0x3F7F7F3F;
// All digit fields set: there is no time code.
inline constexpr std::uint32_t kNoTimecode = 0x3F7F7F3F;

// Frame-rate codes: 0 25, 1 29.97 drop-frame (counted at 30), 2 30, 3 24 (and
// 23.976), 4 100, 5 59.94 drop-frame (counted at 60), 6 60, 7 48, 8 50.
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

// The rate code of a frame rate: the nearest of 25, 29.97, 30, 23.976, 24,
// 100, 59.94, 60, 48 and 50 that lies less than 0.1 away; any other rate gives
// 2 below 30 frames per second and 6 from 30 up.
std::uint32_t TimecodeRateFromFps(double fps);

// --- Packed time code to frame count

// The frame count of a time code at a rate code: 0 at 25; 1 drop-frame at 30;
// 2 at 30 (drop-frame when flagged); 3 at 24; 4 at 100; 5 drop-frame at 60;
// 6 at 60 (drop-frame when flagged); 7 at 48; 8 at 50. A code above 8 leaves
// `*frames` untouched.
void TimecodeToFrameCount(std::uint32_t timecode, std::uint32_t rateCode, std::int32_t* frames);
// Drop-frame count when `fps` is 30 or 60 and the time code says drop-frame,
// else the plain count at `fps`.
std::int32_t TimecodeToFrameCountAtRate(std::uint32_t timecode, std::uint32_t fps);
// The drop-frame count at 60 (sixty set) or 30 frames per second.
std::int32_t DecodeDvTimecode(std::uint32_t timecode, bool sixty);

// --- Frame count to packed time code

// Counting `rate` frames a second. Frame numbers from 40 on are stored 30
// lower with the +30 flag; fields the layout cannot hold stay at the largest
// it can (frames 69, hours 39).
std::uint32_t EncodeTimecode(std::int32_t frames, std::uint32_t rate);
// The 29.97 drop-frame count, flagged drop-frame; with `pairs`, the 59.94
// count, whose labels go up in frame pairs.
std::uint32_t EncodeDropFrameTimecode(std::int32_t frames, bool pairs);
// By rate code: plain at 25, 30 (codes 2 and 6), 24, 100, 48 and 50; drop-frame
// for codes 1 and 5. 0 for an unknown code.
std::uint32_t EncodeTimecodeForRate(std::int32_t frames, std::uint32_t rateCode);

// --- Text

// Writes "hh<s>mm<s>ss<s>ff" and a terminating zero, 13 characters at most;
// with ':' as the separator the one before the frames is `lastSeparator`. A
// negative time code starts with '-'. The writers use ';' before the frames
// at 29.97 drop-frame and '.' at 100 frames a second.
void FormatTimecode(char* out, std::int32_t packed, char separator, char lastSeparator);

}  // namespace qd::ctrl
