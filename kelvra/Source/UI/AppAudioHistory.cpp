// The clip model's view of the crossbar's audio peak analysis: a clip being
// recorded (or analysed) extends its audio history from it, one frame's
// peaks at a time, which the Field Monitor's peak strip draws.
#include "Source/UI/App.h"

namespace kelvra::ui {

std::int64_t App::GetAnalysedAudioTime(bool live) { return services_->GetAnalysedAudioTime(live); }

bool App::GetAudioAnalysisAt(std::int64_t time, bool live, std::int8_t sample[4]) {
  // Without an analysis there is no record to read.
  if (services_->GetAnalysedAudioTime(live) <= 0) return false;
  const std::uint32_t entry = services_->GetAudioPeakEntryAt(live, time);
  for (int i = 0; i < 4; ++i)
    sample[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(entry >> (8 * i)));
  return true;
}

}  // namespace kelvra::ui
