#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/VideoSource.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// A clip id of the plug-in suites resolved: the clip's stream, its media
// side, the side's video source and the field order the sequence asked of
// the clip. Any of the references may be empty.
struct ClipAccess {
  KWB::InterfaceRef<JQ::IClipVideoStream> stream;
  KWB::InterfaceRef<JQ::IClipStreamSide> side;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
  std::int32_t sequenceFieldType = -1;
};

// The stream a clip id names (through its suite object), with the
// sequence's field order; empty for an id that names none.
KWB::InterfaceRef<KWB::KWBUnknown> GetClipStream(std::int32_t clipID,
                                                 std::int32_t* sequenceFieldType = nullptr);
// The stream, its side and the side's video source.
ClipAccess ResolveClip(std::int32_t clipID);

// A plug-in's time: 0x80000001 for a null pointer.
std::int32_t ConvertSDKTime(const std::int64_t* time, yulmediatypes::TickTime& out);

// A clip time on the frames of the clip's source: re-timed where the
// stream's rate is not its media's, and for a stream that removes 2:3
// pulldown the video frame that carries the film frame; `split` when the
// film frame's other field lies in the video frame before (at `earlier`).
// Throws KWB::NullInterfaceException without the stream's media side.
struct PulldownTime {
  yulmediatypes::TickTime mapped = 0;
  yulmediatypes::TickTime earlier = 0;
  bool split = false;
};
PulldownTime MapPulldownTime(JQ::IClipVideoStream& stream, JQ::IClipStreamSide* side,
                             JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time);

}  // namespace QV
