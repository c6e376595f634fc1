/*
 * Makes the input see each request with its two field instants exchanged, and leaves the pixels
 * alone. GetFieldTimes swaps on the way in and again on the way out, so its answer is in the
 * caller's order; GetPrefetches and Render swap once.
 */
#include "framesmith/Inc/FieldSources.h"

namespace QV {

RenderableSourceRef RenderableSourceReverseFields::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceReverseFields>(input);
}

void RenderableSourceReverseFields::GetFieldTimes(const YW::TickTimeRange& requested,
                                                  const RenderParams& params, YW::TickTimeRange& out) {
  // A request of {0, 10} reaches the input as {10, 0}; if the input answers that, the caller gets
  // {0, 10} back, and Render swaps it to {10, 0} again.
  out = Swapped(InputTimes(Swapped(requested), params));
}

void RenderableSourceReverseFields::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                                  SourcePrefetchList& out) {
  Input().GetPrefetches(Swapped(times), params, out);
}

void RenderableSourceReverseFields::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                           YW::VideoFrameRef& frame) {
  Input().Render(Swapped(times), params, frame);
}

yulmediatypes::FrameRate& RenderableSourceReverseFields::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceReverseFields::GetFieldRate(yulmediatypes::FrameRate& out) {
  out = InputFieldRate();
  return out;
}

}  // namespace QV
