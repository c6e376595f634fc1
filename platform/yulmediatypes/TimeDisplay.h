#pragma once

#include <cstdint>
#include <string>

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace yulmediatypes {

// How a time is shown: as timecode at a base rate (drop-frame or not), as a
// frame count, or as feet and frames of film.
enum TimeDisplay : std::int32_t {
  kTimeDisplay_24Timecode = 100,
  kTimeDisplay_25Timecode = 101,
  kTimeDisplay_2997DropTimecode = 102,
  kTimeDisplay_2997NonDropTimecode = 103,
  kTimeDisplay_30Timecode = 104,
  kTimeDisplay_50Timecode = 105,
  kTimeDisplay_5994DropTimecode = 106,
  kTimeDisplay_5994NonDropTimecode = 107,
  kTimeDisplay_60Timecode = 108,
  kTimeDisplay_Frames = 109,
  kTimeDisplay_23976Timecode = 110,
  kTimeDisplay_16mmFeetFrames = 111,
  kTimeDisplay_35mmFeetFrames = 112,
  kTimeDisplay_AudioSamplesTimecode = 200,
  kTimeDisplay_AudioMsTimecode = 201,
  // The rate's own display: timecode at the rate, drop-frame at 29.97 and
  // 59.94 frames per second.
  kTimeDisplay_Default = 999,
};

// The display of a standard rate: its timecode (the drop-frame form at 29.97
// and 59.94 when `dropFrame` is set), or frames for any other rate or when
// `timecode` is clear.
std::int32_t GetTimeDisplayForFrameRate(const FrameRate& rate, bool dropFrame, bool timecode);

// `time` as text in `display` for frames of `rate`: "hh:mm:ss:ff" (";" before
// the frames in drop-frame), a frame count, or "feet+ff". A time before 0 is
// shown with a leading "-". No flags are defined; pass 0.
std::u16string TimeToTimecode(TickTime time, const FrameRate& rate, std::int32_t display,
                              std::uint32_t flags);

// Timecode fields to a frame count in `display` at `rate`; false when the
// display has no timecode form. Frames: hours, minutes, seconds, frames.
bool TimecodeToFrames(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames,
                      const FrameRate& rate, std::int32_t display, std::int64_t* count);

}  // namespace yulmediatypes
