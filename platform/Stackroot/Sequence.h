#pragma once

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace JQ {

class ITrackGroup;

// A sequence of the back end: its tracks per media type (ProjectModel.h).
class ISequence : public KWB::KWBUnknown {
 public:
  // Empty when the sequence has no tracks of the type.
  virtual KWB::InterfaceRef<ITrackGroup> GetTrackGroup(const yulcore::utility::Guid& mediaType) = 0;
  // What renders the sequence's media of a type (its audio renderable for
  // the audio type); empty here.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid&) {
    return {};
  }
  // The sequence's length; 0 here.
  virtual yulmediatypes::TickTime GetSequenceDuration() { return 0; }
};

}  // namespace JQ
