/*
 * Filters the input's picture vertically and shows the result as a progressive frame.
 * GetFieldTimes reduces the input's two instants to the earlier one, and the field rate equals the
 * frame rate accordingly.
 */
#include "Pictline/VideoFrameManipulators.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/WritableFrame.h"

namespace QV {

RenderableSourceRef RenderableSourceRemoveFlicker::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceRemoveFlicker>(input);
}

void RenderableSourceRemoveFlicker::GetFieldTimes(const YW::TickTimeRange& requested,
                                                  const RenderParams& params, YW::TickTimeRange& out) {
  // An input answer of {10, 0} becomes {0, 0}.
  const yulmediatypes::TickTime e = Earlier(InputTimes(requested, params));
  out = {e, e};
}

void RenderableSourceRemoveFlicker::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                                  SourcePrefetchList& out) {
  ForwardPrefetches(times, params, out);
}

void RenderableSourceRemoveFlicker::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                           YW::VideoFrameRef& frame) {
  frame = {};
  // The input is asked for its field times again, because the instants handed in were collapsed to
  // one and may not be the pair the input renders at.
  YW::VideoFrameRef rendered = RenderInput(InputTimes(times, params), params);
  YW::VideoFrameRef writable = MakeWritableFrame(rendered, params);
  YW::VideoFrameRef filtered;
  // The filter gets a target of its own: a row's result depends on neighbouring rows, which must
  // not have been overwritten yet.
  writable->CreateCompatibleFrame(filtered, writable->GetWidth(), writable->GetHeight());
  PQ::VideoFrameManipulators::VerticalConvolve(*writable, *filtered);
  frame = filtered;
}

yulmediatypes::FrameRate& RenderableSourceRemoveFlicker::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceRemoveFlicker::GetFieldRate(yulmediatypes::FrameRate& out) {
  return GetFrameRate(out);
}

}  // namespace QV
