/*
 * Gathers the distinct, non-empty camera labels of timestamped placeholder clips across the bins.
 * Labels already in the caller's list are skipped too, so the returned count covers just the newly
 * appended ones.
 */
#include <algorithm>

#include "Source/UI/App.h"

namespace kelvra::ui {

std::int32_t App::CollectTimestampedCameraLabels(std::vector<std::u16string>& labels) {
  std::int32_t added = 0;
  for (const auto& bin : bins_) {
    for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) {
      CClipInfoPtr clip = bin->GetClipAt(i);
      if (!clip || !clip->IsTimestampedPlaceholder()) continue;
      std::u16string label;
      if (clip->GetCameraLabel(label) != 0 || label.empty()) continue;
      if (std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
      labels.push_back(std::move(label));
      ++added;
    }
  }
  return added;
}

}  // namespace kelvra::ui
