#pragma once

#include <cstdint>
#include <vector>

#include "Tapewell/TimeTransform.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderableSource.h"
#include "yulmediatypes/Pulldown.h"

// The per-frame sources a media node stacks over the leaf that reads its
// media, chosen by what the stream is and how the clip asks to show it.
namespace QV {

struct MediaChainChoices {
  // The leaf reads single frames (RenderableVideoSource), else the stream
  // draws each frame itself (RenderableGetVideoSource); the field steps
  // apply to the first only.
  bool nativeLeaf = true;
  // The stream asks for its pulldown to be removed and has a cadence.
  bool removePulldown = false;
  std::uint32_t streamFieldType = 0;
  std::int32_t streamHeight = 0;
  bool still = false;
  bool reverseFieldDominance = false;
  bool backwards = false;
  // The request's field type (-1: none) and frame height.
  std::int32_t requestFieldType = -1;
  std::int32_t frameHeight = 0;
  bool scaleToFrame = false;
  // 1 interlace consecutive frames, 2 deinterlace, 3 remove flicker.
  std::int32_t fieldProcessing = 0;
  std::int32_t frameHoldMode = 0;
  bool frameHoldDeinterlace = false;
  bool frameBlend = false;
};

// The class ids of the sources over the leaf, bottom first.
std::vector<com::GUID> PlanMediaSourceChain(const MediaChainChoices& choices);

// `leaf` under the planned sources: the pulldown removal with `cadence`,
// the time blend with `timeTransform` (may be empty) and `speed`.
RenderableSourceRef StackMediaSourceChain(RenderableSourceRef leaf, const std::vector<com::GUID>& plan,
                                          const yulmediatypes::PulldownCadence& cadence,
                                          const YW::TimeTransformRef& timeTransform, double speed);

}  // namespace QV
