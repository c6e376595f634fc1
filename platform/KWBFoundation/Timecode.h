#pragma once

#include <string>
#include <string_view>

#include "KWBFoundation/KWBExport.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace KWB {

// Reading timecode text typed by people or written by other programs.
class KWB_API Timecode {
 public:
  // A time at `rate` to be shown in `display` (a yulmediatypes::TimeDisplay).
  Timecode(yulmediatypes::TickTime time, const yulmediatypes::FrameRate& rate, std::int32_t display)
      : time_(time), rate_(rate), display_(display) {}
  // Its text: "hh:mm:ss:ff" (";" before the frames in drop-frame displays),
  // a frame count, or feet and frames, as the display asks.
  std::u16string GetString() const;

  // The time of a timecode text at `rate` shown in `display` (a
  // yulmediatypes::TimeDisplay): "hh:mm:ss:ff" with ":", ";", "." or "," as
  // separators (fewer fields count from the frames up), or a plain frame
  // count for the frames display. yulmediatypes::kTime_Invalid for text that
  // is not a timecode.
  static yulmediatypes::TickTime StringToTime(std::string_view text, const yulmediatypes::FrameRate& rate,
                                              std::int32_t display);

 private:
  yulmediatypes::TickTime time_ = 0;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
  std::int32_t display_ = 0;
};

}  // namespace KWB
