#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "yulmediatypes/TickTime.h"
#include "yultemporalxmp/XMPTemporalMetadataInfo.h"

namespace yultemporalxmp {

// A named track of markers on one time scale (units per second).
class XMPTrack {
 public:
  // Markers in ascending start time; markers that start together keep the
  // order in which they were added.
  using MarkerList = std::multimap<std::int64_t, XMPTemporalMetadataInfo>;

  explicit XMPTrack(std::int64_t timeScale = yulmediatypes::kTicksPerSecond) : timeScale_(timeScale) {}

  const std::string& GetTrackName() const { return name_; }
  void SetTrackName(std::string name) { name_ = std::move(name); }
  std::int64_t GetTimeScale() const { return timeScale_; }

  void AddMarker(const XMPTemporalMetadataInfo& marker) { markers_.emplace(marker.GetStartTime(), marker); }
  void ClearMarkers() { markers_.clear(); }

  MarkerList::const_iterator MarkerListIteratorBegin() const { return markers_.begin(); }
  MarkerList::const_iterator MarkerListIteratorEnd() const { return markers_.end(); }
  const MarkerList& Markers() const { return markers_; }

 private:
  std::string name_;
  std::int64_t timeScale_;
  MarkerList markers_;
};

}  // namespace yultemporalxmp
