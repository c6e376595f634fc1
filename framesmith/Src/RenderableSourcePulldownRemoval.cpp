/*
 * Turns five input frames back into the four that pulldown spread over them. Map finds the input
 * frame for an output instant and tells whether the picture is split over that frame and the one
 * before; GetPrefetches and Render both follow it, so they ask for the same input frames. Output
 * is progressive, with equal field instants and a field rate equal to the frame rate.
 */
#include "Pictline/FrameLayout.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"

namespace QV {

namespace {

// A compressed picture (a DV frame straight from its file) has no rows to
// take a field from: it is converted to the request's format first.
YW::VideoFrameRef WithRows(const YW::VideoFrameRef& frame, const RenderParams& params) {
  if (!frame) return frame;
  PQ::FrameLayout layout;
  if (PQ::GetFrameLayout(frame->GetPixelFormat(), frame->GetWidth(), frame->GetHeight(), &layout) &&
      layout.bytesPerPixel > 0)
    return frame;
  // Reached when the layout is unknown or has no bytes per pixel; a picture of several planes is
  // still kept in its own format.
  if (layout.planeCount > 1) return frame;
  return ConvertFramePixelFormat(params, frame, params.pixelFormat, {});
}

}  // namespace

RenderableSourceRef RenderableSourcePulldownRemoval::Create(const RenderableSourceRef& input,
                                                            yulmediatypes::PulldownCadence cadence) {
  return Make<RenderableSourcePulldownRemoval>(input, cadence);
}

RenderableSourcePulldownRemoval::Mapping RenderableSourcePulldownRemoval::Map(
    const YW::TickTimeRange& requested, const RenderParams& params) const {
  const yulmediatypes::FrameRate inputRate = InputFrameRate();
  Mapping mapping;
  // Either instant of the request would do for times from GetFieldTimes, which answers with equal
  // ones. The cadence decides which frames of the cycle are split.
  const yulmediatypes::TickTime t =
      yulmediatypes::MapPulldownFrameTo2997Frame(requested.second, inputRate, cadence_, &mapping.split);
  mapping.times = InputTimes({t, t}, params);
  if (mapping.split) {
    // The other part of a split picture lies exactly one input frame earlier; previous is filled
    // in only for a split, so callers must test split before using it.
    const yulmediatypes::TickTime earlier = t - inputRate.GetTicksPerFrame();
    mapping.previous = InputTimes({earlier, earlier}, params);
  }
  return mapping;
}

void RenderableSourcePulldownRemoval::GetFieldTimes(const YW::TickTimeRange& requested,
                                                    const RenderParams& /*params*/, YW::TickTimeRange& out) {
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  GetFrameRate(rate);
  const yulmediatypes::TickTime e = yulmediatypes::AlignToFrame(Earlier(requested), rate);
  out = {e, e};
}

void RenderableSourcePulldownRemoval::GetPrefetches(const YW::TickTimeRange& times,
                                                    const RenderParams& params, SourcePrefetchList& out) {
  const Mapping mapping = Map(times, params);
  Input().GetPrefetches(mapping.times, params, out);
  if (mapping.split) Input().GetPrefetches(mapping.previous, params, out);
}

void RenderableSourcePulldownRemoval::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                             YW::VideoFrameRef& frame) {
  frame = {};
  const Mapping mapping = Map(times, params);
  YW::VideoFrameRef rendered = RenderInput(mapping.times, params);
  if (!mapping.split) {
    frame = rendered;
    return;
  }
  YW::VideoFrameRef previous = WithRows(RenderInput(mapping.previous, params), params);
  // The later picture is the one merged into and handed out, so it has to be writable. Rows are
  // obtained first, for both pictures, because the merge works on fields.
  rendered = PQ::MakeWriteableVideoFrame(WithRows(rendered, params), params.quality);
  if (!previous || !rendered) return;
  // A failed merge, like a missing picture above, leaves the output empty instead of showing mixed
  // fields.
  if (PQ::VideoFrameManipulators::MergePulldownFrames(*rendered, *previous) < 0) return;
  frame = rendered;
}

yulmediatypes::FrameRate& RenderableSourcePulldownRemoval::GetFrameRate(yulmediatypes::FrameRate& out) {
  // Four output frames last as long as five input frames: 1000 ticks become 1250, and 4 * 1250
  // equals 5 * 1000. Multiplying before dividing keeps the rounding below one tick.
  out = yulmediatypes::FrameRate::Create(InputFrameRate().GetTicksPerFrame() * 5 / 4);
  return out;
}

yulmediatypes::FrameRate& RenderableSourcePulldownRemoval::GetFieldRate(yulmediatypes::FrameRate& out) {
  return GetFrameRate(out);
}

}  // namespace QV
