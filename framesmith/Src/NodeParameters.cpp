/*
 * Small helpers for reading node parameters: object identity, stepped keyed values, shifted time
 * ranges, and a walk over a node tree that collects the track indices its layer parameters name.
 * Results go into sets, so a track named twice counts once.
 */
#include "framesmith/Inc/NodeParameters.h"

#include "yulmediatypes/OpenTime.h"

namespace QV {

using yulmediatypes::TickTime;

bool SameObject(KWB::KWBUnknown* a, KWB::KWBUnknown* b) {
  if (b == nullptr) return a == nullptr;
  if (a == nullptr) return false;
  // Two interface pointers to one object may differ, so both sides are compared by the pointer
  // their KWBUnknown query returns.
  const auto identityA = QueryAs<KWB::KWBUnknown>(a, KWB::kIID_KWBUnknown);
  const auto identityB = QueryAs<KWB::KWBUnknown>(b, KWB::kIID_KWBUnknown);
  if (!identityA || !identityB) throw IllegalComparisonException();
  return identityA.Get() == identityB.Get();
}

// A value holds from its key until the next one. With keys 100 to 2 and 200 to 5, time 150 gives
// value 2 and next key 200, time 50 gives 0 and 100, and time 250 gives 5 and kTime_Max.
void LookupKeyedValue(TickTime time, const YW::KeyedValueMap& map, std::uint32_t& value, TickTime& nextKey) {
  value = 0;
  nextKey = yulmediatypes::kTime_Max;
  const auto at = map.lower_bound(time);
  if (at != map.end() && at->first == time) {
    value = at->second;
    const auto next = std::next(at);
    if (next != map.end()) nextKey = next->first;
    return;
  }
  if (at == map.begin()) {
    // Before every key: nothing is selected until the first key.
    if (at != map.end()) nextKey = at->first;
    return;
  }
  if (at != map.end()) nextKey = at->first;
  value = std::prev(at)->second;
}

YW::TickTimeRange OffsetRange(const YW::TickTimeRange& range, TickTime offset) {
  return {yulmediatypes::SaturatingSubtract(range.first, offset),
          yulmediatypes::SaturatingSubtract(range.second, offset)};
}

void CollectLayerTrackIndices(const IRenderableKeyframeOwner* owner, TrackIndexSet& tracks) {
  if (owner == nullptr) throw KWB::NullInterfaceException();
  const std::vector<YW::KeyframedParameterRef>* parameters = owner->GetKeyframes();
  if (parameters == nullptr) return;
  for (const YW::KeyframedParameterRef& parameter : *parameters) {
    if (parameter->GetParameterKind() != YW::kParameterKind_Layer) continue;
    YW::Keyframe<unsigned int> keyframe;
    // The all-ones value marks that no keyframe was delivered, so it is never inserted as a track.
    // Only the value at time zero is read.
    keyframe.value = 0xFFFFFFFFu;
    parameter->GetKeyframeAt(yulmediatypes::kTime_Zero, nullptr, keyframe);
    if (keyframe.value != 0xFFFFFFFFu) tracks.insert(keyframe.value);
  }
}

void CollectTrackReferences(const YW::RenderableNodeRef& node, TrackIndexSet& allTracks,
                            TrackIndexSet& trackMatteTracks) {
  if (!node) return;
  if (const auto owner = QueryAs<IRenderableKeyframeOwner>(node.Get(), kIID_IRenderableKeyframeOwner)) {
    TrackIndexSet fresh;
    CollectLayerTrackIndices(owner.Get(), fresh);
    if (!fresh.empty()) {
      std::string matchName;
      // Matte tracks go into both sets, so what this walk adds to trackMatteTracks it also adds to
      // allTracks.
      if (node->GetParameter(RenderableNodeEffectImpl::FilterMatchName(), matchName) >= 0 &&
          KWB::ImmutableString(matchName) == TrackMatteMatchName())
        trackMatteTracks.insert(fresh.begin(), fresh.end());
      allTracks.insert(fresh.begin(), fresh.end());
    }
  }
  // Operators and inputs are both walked by index until the first negative result, so a failing
  // index ends its list.
  YW::RenderableNodeRef child;
  for (std::uint32_t i = 0; node->GetOperatorNode(i, child) >= 0; ++i)
    CollectTrackReferences(child, allTracks, trackMatteTracks);
  TickTime offset = 0;
  for (std::uint32_t i = 0; node->GetInput(i, offset, child) >= 0; ++i)
    CollectTrackReferences(child, allTracks, trackMatteTracks);
}

}  // namespace QV
