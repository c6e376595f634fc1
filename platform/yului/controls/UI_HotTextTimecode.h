#pragma once

#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"
#include "yului/controls/UI_HotTextNumber.h"

namespace yului::controls {

// A hot text that shows a time as timecode of its frame rate (HH:MM:SS:FF,
// HH:MM:SS;FF drop-frame at 29.97 and 59.94) and takes typed timecode. Its
// number is seconds; the increment is usually one frame.
class UI_HotTextTimecode : public UI_HotTextNumber {
 public:
  UI_HotTextTimecode();
  const char* UI_GetClassName() const override { return "yului::controls::UI_HotTextTimecode"; }

  void SetFrameRate(const yulmediatypes::FrameRate& rate);
  const yulmediatypes::FrameRate& GetFrameRate() const { return rate_; }
  yulmediatypes::TickTime GetTime() const;
  void SetTime(yulmediatypes::TickTime time);

 protected:
  std::u16string FormatValue(double seconds) const override;
  bool ParseValue(const std::u16string& text, double& seconds) const override;

 private:
  int NominalRate() const;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_VideoPAL;
};

}  // namespace yului::controls
