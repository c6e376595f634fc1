#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Tapewell/CountedObject.h"
#include "Tapewell/TimeTransform.h"

namespace JQ {

// Several mappings of time applied one after the other, in the order they
// were added: a clip's speed, then its time remapping. Unmapping runs them
// backwards; the rate is the product of the rates along the way. Fixed once
// it is handed out; an empty mapping added is skipped.
class MultiTimeTransform final : public YW::CountedObject<YW::ITimeTransform, YW::kIID_ITimeTransform> {
 public:
  void AddTimeTransform(YW::TimeTransformRef transform) {
    if (transform) transforms_.push_back(std::move(transform));
  }

  std::int32_t MapTime(yulmediatypes::TickTime* out, yulmediatypes::TickTime time,
                       std::int32_t flags) const override {
    if (out == nullptr) return -1;
    yulmediatypes::TickTime t = time;
    for (const YW::TimeTransformRef& transform : transforms_)
      if (transform->MapTime(&t, t, flags) < 0) return -1;
    *out = t;
    return 0;
  }
  std::int32_t UnmapTime(yulmediatypes::TickTime* out, yulmediatypes::TickTime time,
                         std::int32_t flags) const override {
    if (out == nullptr) return -1;
    yulmediatypes::TickTime t = time;
    for (auto it = transforms_.rbegin(); it != transforms_.rend(); ++it)
      if ((*it)->UnmapTime(&t, t, flags) < 0) return -1;
    *out = t;
    return 0;
  }
  double GetRateAt(yulmediatypes::TickTime time) const override {
    double rate = 1.0;
    yulmediatypes::TickTime t = time;
    for (const YW::TimeTransformRef& transform : transforms_) {
      rate *= transform->GetRateAt(t);
      transform->MapTime(&t, t, 0);
    }
    return rate;
  }

 private:
  std::vector<YW::TimeTransformRef> transforms_;
};

}  // namespace JQ
