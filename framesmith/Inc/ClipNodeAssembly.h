#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/FrameFormat.h"
#include "Tapewell/RenderableCutlist.h"
#include "Tapewell/TimeTransform.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace JQ {
class IClip;
namespace Deprecated {
class IMedia;
}
}  // namespace JQ

// The render tree of one clip of the project model: a clip node over the
// media node of what the clip plays. The project model's clips of a file
// play their media whole, at speed 1 and forward, without effects, holds or
// remapping; a clip of a sequence is not played through here.
namespace QV {

// A finalized media node for `media` (a medium of an opened file) as a
// request of `fieldType` (-1: none) into `frame` (all zero: none) of
// `pixelAspect` shows it. The node's identity holds the file's path and
// identity key, so two takes never share a node or a cached frame. Media
// without a video stream, or still being prepared, is offline or pending:
// its producers draw the matching still. forceGetVideo (or the debug
// switch "DisableNewMediaNodeRenderer") leaves the source chain out and
// lets the stream draw each frame itself.
void CreateMediaNodeForMedia(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, bool muted,
                             std::int32_t fieldType, const JQ::FrameRect& frame,
                             const yulmediatypes::PixelAspectRatio& pixelAspect, bool forceGetVideo);

// How a clip shows its medium besides: its speed, direction and remapping
// (for frame blending), its field and frame options, and whether the
// stream's pulldown is to be removed. The defaults show it as it is.
struct MediaClipSettings {
  double speed = 1.0;
  bool backwards = false;
  YW::TimeTransformRef timeTransform;
  bool reverseFieldDominance = false;
  // 1 interlace consecutive frames, 2 deinterlace, 3 remove flicker.
  std::int32_t fieldProcessing = 0;
  std::int32_t frameHoldMode = 0;
  bool frameHoldDeinterlace = false;
  bool frameBlend = false;
  bool scaleToFrame = false;
  bool removePulldown = false;
};
// As above, for a clip with `settings`: the source chain and the node's
// parameters follow them.
void CreateMediaNodeForMedia(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media, bool muted,
                             std::int32_t fieldType, const JQ::FrameRect& frame,
                             const yulmediatypes::PixelAspectRatio& pixelAspect, bool forceGetVideo,
                             const MediaClipSettings& settings);

// The preview node of `stream`, the video of `media` (`duration` long)
// shown by itself: the whole stream at speed 1 scaled to the request, its
// pulldown removed when `removePulldown`, its alpha ignored when
// `ignoreAlpha`. `fieldType` is the field order it is shown in (-1: its
// own). Nodes over equal media and settings are alike.
void CreatePreviewNodeForMedia(YW::RenderableNodeRef& out, const KWB::InterfaceRef<KWB::KWBUnknown>& stream,
                               const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media,
                               yulmediatypes::TickTime duration, bool removePulldown, bool ignoreAlpha,
                               std::int32_t fieldType);

// The media node of `clip`'s media, as above with the media's own frame
// and field order; KWB::NullInterfaceException when the clip plays no
// medium.
void CreateMediaNodeForClip(YW::RenderableNodeRef& out, const KWB::InterfaceRef<JQ::IClip>& clip);

// The clip node of `clip` on track `trackID`, finalized, with its media
// node as its input. KWB::NullInterfaceException when the clip plays no
// medium.
void CreateClipNode(YW::RenderableNodeRef& out, const KWB::InterfaceRef<JQ::IClip>& clip,
                    std::uint32_t trackID);

}  // namespace QV
