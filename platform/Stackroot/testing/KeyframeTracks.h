#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/Keyframe.h"

namespace JQ::testing {

// A keyframed parameter of one value type: keyframes in time order, each
// with its value and mode word. The value at a time is the last keyframe's
// at or before it (the first one's before all); the search finds the first
// keyframe at or after the time. `valueType` may be set to what a broken
// track reports.
template <class T>
class KeyframeTrack : public YW::IKeyframedParameter, public YW::IKeyframeTrack {
 public:
  JQ_TESTING_COUNTED
  struct Key {
    yulmediatypes::TickTime time = 0;
    T value{};
    std::uint32_t mode = 0;
  };
  explicit KeyframeTrack(std::vector<Key> keys,
                         std::int32_t valueType = static_cast<std::int32_t>(YW::KeyframeValueType<T>::kCode))
      : keys(std::move(keys)), valueType(valueType) {}
  void* Face(const com::GUID& iid) {
    if (iid == YW::kIID_IKeyframedParameter || iid == KWB::kIID_KWBUnknown)
      return static_cast<YW::IKeyframedParameter*>(this);
    if (iid == YW::kIID_IKeyframeTrack) return static_cast<YW::IKeyframeTrack*>(this);
    return nullptr;
  }
  std::uint32_t GetParameterKind() const override { return 0; }
  std::int32_t GetKeyframeAt(yulmediatypes::TickTime time, const void*,
                             YW::KeyframeBase& keyframe) const override {
    if (keys.empty() || keyframe.GetValueType() != YW::KeyframeValueType<T>::kCode) return -1;
    const Key* found = &keys.front();
    for (const Key& key : keys) {
      if (key.time <= time) found = &key;
    }
    auto& typed = static_cast<YW::Keyframe<T>&>(keyframe);
    typed.time = found->time;
    typed.word1 = found->mode;
    typed.value = found->value;
    return 0;
  }
  std::int32_t GetKeyframeValueType() const override { return valueType; }
  yulmediatypes::TickTime FindKeyframe(yulmediatypes::TickTime time) const override {
    for (const Key& key : keys) {
      if (key.time >= time) return key.time;
    }
    return yulmediatypes::kTime_Invalid;
  }

  std::vector<Key> keys;
  std::int32_t valueType;
};

// A track of one keyframe at time 0.
template <class T>
YW::KeyframedParameterRef OneKeyTrack(T value, std::uint32_t mode = 0) {
  return YW::KeyframedParameterRef(
      static_cast<YW::IKeyframedParameter*>(new KeyframeTrack<T>({{0, std::move(value), mode}})));
}

}  // namespace JQ::testing
