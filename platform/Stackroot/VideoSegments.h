#pragma once

#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Tapewell/RenderableCutlist.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace JQ {

// The video segments a player plays: the pieces of a sequence, or of one
// clip, in time order, with the frame they fill and the renderable cutlist
// the render service renders them through.
class IVideoSegments : public KWB::KWBUnknown {
 public:
  // The field order of the segments' frames; kFieldType_Any: the order of
  // whoever renders them.
  virtual yulmediatypes::FieldType GetFieldType() { return yulmediatypes::kFieldType_Any; }
  virtual FrameRect GetBounds() { return {}; }
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() {
    return yulmediatypes::kPixelAspectRatio_Square;
  }
  // Empty: nothing to render (black).
  virtual YW::RenderableCutlistRef GetRenderableCutlist() { return {}; }
};

}  // namespace JQ
