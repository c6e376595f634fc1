#pragma once

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulcore/Guid.h"

namespace JQ {

class ITrackGroup;

// A sequence of the back end: its tracks per media type (ProjectModel.h).
class ISequence : public KWB::KWBUnknown {
 public:
  // Empty when the sequence has no tracks of the type.
  virtual KWB::InterfaceRef<ITrackGroup> GetTrackGroup(const yulcore::utility::Guid& mediaType) = 0;
};

}  // namespace JQ
