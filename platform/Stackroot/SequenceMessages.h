#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/Message.h"
#include "yulmediatypes/OpenTime.h"
#include "yulmediatypes/TickTime.h"

// What a sequence's video posts to its station (Sequence.h,
// JQ::ISequenceStation) when what it shows changes. Each names the video
// segments concerned and the stretch of time that changed.
namespace JQ {

struct SequenceChange {
  KWB::InterfaceRef<KWB::KWBUnknown> segments;
  yulmediatypes::TickTime start = yulmediatypes::kTime_Min;
  yulmediatypes::TickTime end = yulmediatypes::kTime_Max;
};

// The segments changed (an edit).
class SegmentsChangedMessage : public KWB::MessageImpl<SegmentsChangedMessage>, public SequenceChange {
 public:
  bool flag = false;
};
// Previews of the stretch were made or thrown away; `flag` set: the change
// concerns no player.
class PreviewStatusChangedMessage : public KWB::MessageImpl<PreviewStatusChangedMessage>,
                                    public SequenceChange {
 public:
  std::uint8_t flag = 0;
};
// Players are to say again what they can play of the stretch in real time.
class RefreshRTStatusMessage : public KWB::MessageImpl<RefreshRTStatusMessage>, public SequenceChange {};

}  // namespace JQ
