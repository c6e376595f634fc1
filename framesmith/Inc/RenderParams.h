#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/TickTimeRange.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// What one requested frame looks like. The frame render service fills it for
// each request; producers and sources copy it and change their copy (the size
// of an intermediate frame, say). Copies are member-wise and share
// `segments`.
struct RenderParams {
  // The instants the upper and the lower field of the frame show; the
  // cutlist is asked for the node at the first.
  yulmediatypes::TickTime frameStart = 0;
  yulmediatypes::TickTime frameEnd = 0;
  // The output rectangle is (0, 0, width, height).
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};
  yulmediatypes::PixelFormat pixelFormat = yulmediatypes::kPixelFormat_Invalid;
  // 0 the whole frame; 1 the field that comes first in time, 2 the second.
  std::uint32_t fieldPass = 0;
  // Handed to the deinterlacing routines.
  std::uint32_t deinterlaceQuality = 0;
  // The requested size over the sequence's, set by the render service.
  double serviceValue1 = 0.0;
  double serviceValue2 = 0.0;
  yulmediatypes::RenderQuality quality = yulmediatypes::kRenderQuality_Invalid;
  // The highest compositor track index rendered; 0xFFFFFFFF every track.
  std::uint32_t maxTrackIndex = 0xFFFFFFFFu;
  // The unscaled frame of the sequence being rendered.
  std::uint32_t sequenceWidth = 0;
  std::uint32_t sequenceHeight = 0;
  yulmediatypes::PixelAspectRatio sequencePixelAspectRatio{};
  yulmediatypes::FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
  // 0 progressive, 1 upper first, 2 lower first.
  std::uint32_t fieldType = 0;
  // What lies below a nested sequence or multicam node, for its sources.
  KWB::InterfaceRef<KWB::KWBUnknown> segments;
  // Non-zero: sources of a nested sequence render its second cutlist.
  std::uint8_t serviceFlag = 0;
  // Bit 1: clip producers cache every frame of their input; bit 2: only
  // inputs whose picture does not change with time; bit 8: sources cache
  // the frames they render for this request.
  std::uint32_t serviceWord2 = 0;

  YW::TickTimeRange fieldTimes() const { return {frameStart, frameEnd}; }
  void setFieldTimes(const YW::TickTimeRange& times) {
    frameStart = times.first;
    frameEnd = times.second;
  }
  std::uint32_t showField() const { return fieldPass; }
  std::uint32_t deinterlaceOption() const { return deinterlaceQuality; }
  double horizontalScale() const { return serviceValue1; }
  double verticalScale() const { return serviceValue2; }
  std::uint32_t fullWidth() const { return sequenceWidth; }
  std::uint32_t fullHeight() const { return sequenceHeight; }
  yulmediatypes::PixelAspectRatio fullPixelAspectRatio() const { return sequencePixelAspectRatio; }
  const KWB::InterfaceRef<KWB::KWBUnknown>& cutlistProvider() const { return segments; }
  bool cutlistSelector() const { return serviceFlag != 0; }
  std::uint32_t flags() const { return serviceWord2; }
};

}  // namespace QV
