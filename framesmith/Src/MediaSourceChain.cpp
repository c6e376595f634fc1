/*
 * Chooses the processing steps a media source needs and wraps the source in them.
 * PlanMediaSourceChain turns the choices into an ordered list of class ids without creating a
 * source, and StackMediaSourceChain walks that list, handing the chain so far to each step as its
 * input. The order of the ids therefore matters: the first ends up closest to the leaf, and the
 * last is the source the caller gets back.
 */
#include "framesmith/Inc/MediaSourceChain.h"

#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/IntrinsicParameters.h"
#include "framesmith/Inc/TimeBlend.h"

namespace QV {

std::vector<com::GUID> PlanMediaSourceChain(const MediaChainChoices& c) {
  std::vector<com::GUID> plan;
  if (c.nativeLeaf) {
    if (c.removePulldown) {
      // Film frames back: the field steps have nothing left to do.
      plan.push_back(kCLSID_RenderableSourcePulldownRemoval);
    } else if (IsFieldOrderType(c.streamFieldType) && !c.still) {
      std::uint32_t fieldType = c.streamFieldType;
      // `fieldType` follows the field order as it stands after the steps planned so far. It has to
      // flip together with the ReverseFields step, or the comparison with the request below would
      // use a stale order.
      if (c.reverseFieldDominance) {
        plan.push_back(kCLSID_RenderableSourceReverseFields);
        fieldType = ReverseFieldType(fieldType);
      }
      // Played backwards, the later field of each frame comes first.
      if (c.backwards) fieldType = ReverseFieldType(fieldType);
      // A picture scaled down into a smaller frame keeps its lines.
      const bool requestInterlaced = c.requestFieldType == 1 || c.requestFieldType == 2;
      // With scaleToFrame set, a 1080-line stream going into a 480-line frame gets no step even
      // when the orders differ, since 480 >= 1080 fails.
      if (requestInterlaced && fieldType != static_cast<std::uint32_t>(c.requestFieldType) &&
          (!c.scaleToFrame || c.frameHeight >= c.streamHeight))
        plan.push_back(kCLSID_RenderableSourceFieldReverse);
      if (c.fieldProcessing == 2 || (c.frameHoldMode != 0 && c.frameHoldDeinterlace))
        plan.push_back(kCLSID_RenderableSourceDeinterlace);
    }
  }
  // Unlike the field steps above, flicker removal also applies to stills and to leaves that are
  // not native.
  if (c.fieldProcessing == 3) plan.push_back(kCLSID_RenderableSourceRemoveFlicker);
  if (!c.still && c.fieldProcessing == 1) plan.push_back(kCLSID_RenderableSourceInterlaceConsecutive);
  plan.push_back(kCLSID_RenderableSourceScaler);
  // A still or a held frame never blends frames.
  if (!c.still)
    plan.push_back(c.frameBlend && c.frameHoldMode == 0 ? kCLSID_RenderableSourceTimeBlend
                                                        : kCLSID_RenderableSourceTimeMix);
  return plan;
}

// An empty plan gives `chain` back as it came. The cadence reaches the pulldown step alone, the
// time transform and speed the time blend alone.
RenderableSourceRef StackMediaSourceChain(RenderableSourceRef chain, const std::vector<com::GUID>& plan,
                                          const yulmediatypes::PulldownCadence& cadence,
                                          const YW::TimeTransformRef& timeTransform, double speed) {
  for (const com::GUID& step : plan) {
    if (step == kCLSID_RenderableSourcePulldownRemoval)
      chain = RenderableSourcePulldownRemoval::Create(chain, cadence);
    else if (step == kCLSID_RenderableSourceReverseFields)
      chain = RenderableSourceReverseFields::Create(chain);
    else if (step == kCLSID_RenderableSourceFieldReverse)
      chain = RenderableSourceFieldReverse::Create(chain);
    else if (step == kCLSID_RenderableSourceDeinterlace)
      chain = RenderableSourceDeinterlace::Create(chain);
    else if (step == kCLSID_RenderableSourceRemoveFlicker)
      chain = RenderableSourceRemoveFlicker::Create(chain);
    else if (step == kCLSID_RenderableSourceInterlaceConsecutive)
      chain = RenderableSourceInterlaceConsecutive::Create(chain);
    else if (step == kCLSID_RenderableSourceScaler)
      chain = RenderableSourceScaler::Create(chain);
    else if (step == kCLSID_RenderableSourceTimeBlend)
      chain = RenderableSourceTimeBlend::Create(chain, timeTransform, speed);
    else if (step == kCLSID_RenderableSourceTimeMix)
      chain = RenderableSourceTimeMix::Create(chain);
  }
  return chain;
}

}  // namespace QV
