#pragma once

#include <string_view>

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace KWB {

// Reading timecode text typed by people or written by other programs.
class Timecode {
 public:
  // The time of a timecode text at `rate` shown in `display` (a
  // yulmediatypes::TimeDisplay): "hh:mm:ss:ff" with ":", ";", "." or "," as
  // separators (fewer fields count from the frames up), or a plain frame
  // count for the frames display. yulmediatypes::kTime_Invalid for text that
  // is not a timecode.
  static yulmediatypes::TickTime StringToTime(std::string_view text, const yulmediatypes::FrameRate& rate,
                                              std::int32_t display);
};

}  // namespace KWB
