#pragma once

#include <cstdint>

#include "Stackroot/FrameFormat.h"
#include "Stackroot/SequenceModel.h"
#include "Tapewell/RenderableCutlist.h"

// The clip node of one clip of a sequence: its speed, direction, time
// remapping and frame hold as the node's time transform and hold, its
// media as the node's input, its effects as operators (the last of the
// clip's list applied first) and its Motion and Opacity after them, unless
// they leave the picture as it is.
namespace QV {

class RenderableNodeClipImpl;

// Fills `node`, still mutable, from `clipSource` (a clip item answering
// JQ::IClipTrackItem) and finalizes it. `sequence` (may be empty) and
// `trackID`, the clip's own track, go to every effect node made. Throws
// KWB::NullInterfaceException for a clip without its clip, source or media,
// or a component without what it must answer.
void BuildFromClip(RenderableNodeClipImpl& node, const JQ::UnknownRef& sequence,
                   const JQ::UnknownRef& clipSource, std::uint32_t trackID);

// The media node under a clip of a sequence: a medium (the source object
// answering JQ::Deprecated::IMedia) read through its source chain as the
// clip's speed, direction, remapping and field and frame options ask, else
// a node standing for the source by its name.
void CreateMediaNodeForSequenceClip(YW::RenderableNodeRef& out, const JQ::ClipRef& clip);
// As above for a medium asked of the node as frames of `fieldType` (-1:
// none) into `frame` (all zero: none) of `pixelAspect`: the sequence's
// shape, which the clip's segment gives.
void CreateMediaNodeForSequenceClip(YW::RenderableNodeRef& out, const JQ::ClipRef& clip,
                                    std::int32_t fieldType, const JQ::FrameRect& frame,
                                    const yulmediatypes::PixelAspectRatio& pixelAspect);

}  // namespace QV
