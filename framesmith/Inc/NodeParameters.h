#pragma once

#include <cstdint>
#include <set>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/CutlistFactory.h"
#include "Tapewell/RenderableNode.h"
#include "Tapewell/TickTimeRange.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

// Services the cutlist builders share: interface conversion and identity,
// keyed value lookups, moving ranges and collecting the tracks that layer
// parameters point at. None keeps state.
namespace QV {

// Thrown when two references cannot be compared (an object that does not
// answer the identity interface).
class IllegalComparisonException : public std::exception {
 public:
  const char* what() const noexcept override { return "The references cannot be compared."; }
};

// `object` asked for interface `iid` as a T: empty for a null object or a
// refusal, never an exception.
template <class T, class From>
KWB::InterfaceRef<T> QueryAs(From* object, const com::GUID& iid) {
  if (object == nullptr) return {};
  void* answer = nullptr;
  if (object->QueryInterface(iid, &answer) < 0 || answer == nullptr) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

// The same, required: a refusal throws KWB::NullInterfaceException.
template <class T, class From>
KWB::InterfaceRef<T> RequireAs(From* object, const com::GUID& iid) {
  auto answer = QueryAs<T>(object, iid);
  if (!answer) throw KWB::NullInterfaceException();
  return answer;
}

// What lookups answer for an index, key or time that is not there, and
// builders when no cutlist could be made.
inline constexpr std::int32_t kResult_NotFound = static_cast<std::int32_t>(0xA00F0001u);

// Whether two references reach one object (each asked for its identity);
// two empty ones are the same object, an empty and a set one are not.
bool SameObject(KWB::KWBUnknown* a, KWB::KWBUnknown* b);

// The value in effect at `time` (0 before the first key) and the next key
// after it (kTime_Max when there is none). Before the first key the next
// key is that first key.
void LookupKeyedValue(yulmediatypes::TickTime time, const YW::KeyedValueMap& map, std::uint32_t& value,
                      yulmediatypes::TickTime& nextKey);

// Both instants minus `offset`, saturating at the open ends of time.
YW::TickTimeRange OffsetRange(const YW::TickTimeRange& range, yulmediatypes::TickTime offset);

using TrackIndexSet = std::set<std::uint32_t>;
// The track of every layer parameter of `owner` at time zero (no track
// chosen adds nothing). A null owner throws KWB::NullInterfaceException.
void CollectLayerTrackIndices(const IRenderableKeyframeOwner* owner, TrackIndexSet& tracks);
// Every track that a layer parameter anywhere in the tree points at, and
// separately those that Track Matte effects point at.
void CollectTrackReferences(const YW::RenderableNodeRef& node, TrackIndexSet& allTracks,
                            TrackIndexSet& trackMatteTracks);

}  // namespace QV
