#pragma once

#include <cstdint>

#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "framesmith/Inc/RenderParams.h"

// Placing a frame on the output through its motion, alone or onto the
// frame of the layers below it.
namespace QV {

// The placement of one frame or field: a layer's motion and opacity.
using MotionTransform = IntrinsicParameters;
// The shared identity placement.
const MotionTransform& IdentityMotionTransform();

// `upper` placed by `first` (and `second` for the second field when the
// two differ) onto `lower` (a frame that already fits the request), or onto
// a new output frame when there is none. A writable lower frame is drawn
// into, a read-only one copied first; where two field passes are needed the
// lower frame is drawn in a copy, so that a failing pass leaves it as it
// was. Empty when no frame could be made or a pass failed. An empty upper
// frame, or a lower frame that does not fit, is an input contract
// violation.
YW::VideoFrameRef RenderFrameOntoLower(YW::VideoFrameRef upper, const MotionTransform& first,
                                       const MotionTransform& second, YW::VideoFrameRef lower,
                                       const RenderParams& params);
// `frame` placed alone: the frame itself when both placements are the
// identity and it already fits the request.
YW::VideoFrameRef ApplyMotion(const YW::VideoFrameRef& frame, const MotionTransform& first,
                              const MotionTransform& second, const RenderParams& params);
// One pass, or one per field; false when a pass failed.
bool RenderMotion(const YW::VideoFrameRef& upper, const YW::VideoFrameRef& destination,
                  const MotionTransform& first, const MotionTransform& second, const RenderParams& params,
                  bool hasLower);
// `passMode` 0 the whole frame, 1 the first field, 2 the second.
bool RenderMotionPass(const YW::VideoFrameRef& upper, const YW::VideoFrameRef& destination,
                      const MotionTransform& transform, const RenderParams& params, bool hasLower,
                      std::int32_t passMode);

}  // namespace QV
