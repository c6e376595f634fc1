#pragma once

#include <vector>

#include "Stackroot/FrameFormat.h"
#include "Tapewell/TickTimeRange.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

// Where a media node's picture lands in a requested frame, and which
// instant of a still range stands for the whole range.
namespace QV {

// The rectangle the `source` picture (pixel shape `sourceAspect`) takes in
// a requested frame, written into `inOut` from its left and top (all four
// from `source` when not scaling to the frame).
//
// Scaled to the frame: the largest picture that fits `frame`
// (`frameAspect`) in both directions, then by `hScale` and `vScale` in
// pixels of `frameAspect2`. Else the source's own size in pixels of
// `frameAspect2`, by the two scales; an odd width that came out narrower
// than both the source and an even `frame2` grows by one. Widths are at
// least 2, heights at least 1, and even when `interlaced`.
//
// False, leaving `inOut` as it was, when a term the fit divides by is zero
// or negative (an empty source, a pixel shape without a ratio): the media
// then has no picture to fit and shows as offline.
bool FitFrameRect(const JQ::FrameRect& source, const yulmediatypes::PixelAspectRatio& sourceAspect,
                  bool scaleToFrame, double hScale, double vScale, const JQ::FrameRect& frame,
                  const yulmediatypes::PixelAspectRatio& frameAspect, const JQ::FrameRect& frame2,
                  const yulmediatypes::PixelAspectRatio& frameAspect2, bool interlaced, JQ::FrameRect& inOut);

// Whether centring a picture `fitHeight` lines high in a frame of
// `frameHeight` lines moves it by an odd number of lines (which swaps its
// field order).
bool CentringShiftIsOdd(std::int32_t fitHeight, std::int32_t frameHeight);

// The start of the still range holding `t` when the picture also stays the
// same two frames on (at `rate` played at `speed`, backwards for a negative
// speed); else kTime_Invalid. A clip standing still (speed 0) is never
// redirected.
yulmediatypes::TickTime FindStillRangeStart(const std::vector<YW::TickTimeRange>& ranges,
                                            yulmediatypes::TickTime t, const yulmediatypes::FrameRate& rate,
                                            double speed);

}  // namespace QV
