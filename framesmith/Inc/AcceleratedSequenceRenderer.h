#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Hookwell/TimelineSuiteObject.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/Sequence.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {500ADFBF-DDD3-4A21-A750-C276A246C4F3}
inline constexpr com::GUID kIID_IAcceleratedSequenceRenderer{
    0x500ADFBF, 0xDDD3, 0x4A21, {0xA7, 0x50, 0xC2, 0x76, 0xA2, 0x46, 0xC4, 0xF3}};
// {DDCCF93E-745C-4515-861F-848DC1554400}: also answered with the renderer.
inline constexpr com::GUID kIID_AcceleratedSequenceRendererAlias{
    0xDDCCF93E, 0x745C, 0x4515, {0x86, 0x1F, 0x84, 0x8D, 0xC1, 0x55, 0x44, 0x00}};

// A stretch of the sequence the plug-in renders, start to end (exclusive),
// with its formats in the plug-in's order.
struct AcceleratedSegment {
  yulmediatypes::TickTime start = 0;
  yulmediatypes::TickTime end = 0;
  std::vector<yulmediatypes::PixelFormat> pixelFormats;
};
using AcceleratedSegmentMap = std::map<yulmediatypes::TickTime, AcceleratedSegment>;

// An output size.
struct RenderSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Renders frames of one sequence through an accelerated renderer module.
// A frame is offered with RenderFrameAsync: taken when its time lies in a
// segment the plug-in renders and a wanted format matches one of that
// segment's, then reported once, later, to the client (RenderCompleted,
// RenderFailed or RenderCancelled) on the thread the plug-in completes it on;
// refused at once otherwise (the caller renders the frame itself).
class IAcceleratedSequenceRenderer : public KWB::KWBUnknown {
 public:
  virtual const AcceleratedSegmentMap& GetSegments() = 0;
  // 0 when the plug-in took the request (its id written to `requestID`),
  // else 0xA00F0001 and the client is never called.
  virtual std::int32_t RenderFrameAsync(const yulmediatypes::TickTime& time, const RenderSize& size,
                                        const yulmediatypes::PixelAspectRatio& pixelAspectRatio,
                                        const std::vector<yulmediatypes::PixelFormat>& wantedFormats,
                                        yulmediatypes::RenderQuality quality, bool prefetchOnly,
                                        const std::shared_ptr<IRenderFrameClient>& client,
                                        std::int32_t clientTag, std::int32_t* requestID) = 0;
  // 0 when the id was outstanding (the client hears RenderCancelled first),
  // else 0xA00F0001.
  virtual std::int32_t CancelRender(std::int32_t requestID) = 0;
  virtual KWB::InterfaceRef<IAcceleratedSequenceRenderer> GetSelfReference() = 0;
};

// A sequence renderer of the loaded module whose id is `id`, for `sequence`;
// empty when no module has the id, or the plug-in renders none of the
// sequence. `sequenceFlag` is handed to the plug-in (the player host sets
// it); an empty sequence makes nothing.
KWB::InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedSequenceRenderer(
    const yulcore::utility::Guid& id, const KWB::InterfaceRef<JQ::ISequence>& sequence, bool sequenceFlag);

// The same over a module the caller holds.
KWB::InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedSequenceRenderer(
    const KWB::InterfaceRef<IAcceleratedRendererModule>& module,
    const KWB::InterfaceRef<JQ::ISequence>& sequence, bool sequenceFlag);

// A new timeline object of which the caller holds the only reference.
KWB::InterfaceRef<TimelineSuiteObject> CreateTimelineSuiteObject();

namespace accelerated_sequence_testing {
// The most segments one set-up takes, and the most formats of a segment.
inline constexpr std::size_t kMaxSegments = 65536;
inline constexpr std::int32_t kMaxFormats = 256;
}  // namespace accelerated_sequence_testing

}  // namespace QV
