#include "Source/UI/DeviceSettingsSync.h"

#include <algorithm>
#include <iterator>

namespace kelvra::ui {

namespace device = trovan::device;

DeviceSettingsSync::DeviceSettingsSync(const std::uint32_t (&stored)[kCount]) {
  std::copy(std::begin(stored), std::end(stored), stored_);
  std::copy(std::begin(stored), std::end(stored), sent_);
  std::fill(std::begin(answer_), std::end(answer_), kNone);
}

void DeviceSettingsSync::Run(const Call& call) {
  // Each group's offer depends on the groups before it: asked in order, with
  // the earlier ones as they will be sent and the asked one left open, so
  // the device never sees a stored value it has not offered.
  for (int group = 0; group < 4; ++group) {
    device::DeviceSettings ask;
    for (int earlier = 0; earlier < group; ++earlier) ask.groups[earlier].value = sent_[earlier];
    std::uint32_t mask = device::kMaskGroup2 << group;
    const bool offered = call(&mask, &ask) == 0;
    const std::vector<std::uint32_t>& choices = ask.groups[group].choices;
    if (!offered || std::find(choices.begin(), choices.end(), stored_[group]) == choices.end())
      sent_[group] = kNone;
  }
  if (sent_[4] != kNone && sent_[4] > 1) sent_[4] = 1;

  device::DeviceSettings settings;
  for (int group = 0; group < 4; ++group) settings.groups[group].value = sent_[group];
  settings.value32 = sent_[4];
  settings.timeSource = sent_[5];
  std::uint32_t mask = kApplyMask;
  result_ = call(&mask, &settings);
  for (int group = 0; group < 4; ++group) answer_[group] = settings.groups[group].value;
  answer_[4] = settings.value32 == kNone ? 1u : settings.value32;
  answer_[5] = settings.timeSource == kNone ? 1u : settings.timeSource;
}

bool DeviceSettingsSync::Refused(int index) const {
  return index >= 0 && index < 4 && stored_[index] != kNone && answer_[index] != stored_[index];
}

}  // namespace kelvra::ui
