/*
 * Exchanges the two fields of the input's picture and reports their instants in the opposite
 * order. GetFieldTimes swaps the input's answer, and GetPrefetches and Render swap the times back
 * before they ask the input, so the input works in its own order.
 */
#include "Pictline/VideoFrameManipulators.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/WritableFrame.h"

namespace QV {

RenderableSourceRef RenderableSourceFieldReverse::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceFieldReverse>(input);
}

void RenderableSourceFieldReverse::GetFieldTimes(const YW::TickTimeRange& requested,
                                                 const RenderParams& params, YW::TickTimeRange& out) {
  out = Swapped(InputTimes(requested, params));
}

void RenderableSourceFieldReverse::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                                 SourcePrefetchList& out) {
  Input().GetPrefetches(Swapped(times), params, out);
}

void RenderableSourceFieldReverse::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                          YW::VideoFrameRef& frame) {
  frame = {};
  YW::VideoFrameRef rendered = RenderInput(Swapped(times), params);
  // Equal instants mean there are no two fields to exchange, so the input's picture goes out
  // unchanged.
  if (IsProgressive(times)) {
    frame = rendered;
    return;
  }
  YW::VideoFrameRef writable = MakeWritableFrame(rendered, params);
  YW::VideoFrameRef swapped;
  writable->CreateCompatibleFrame(swapped, writable->GetWidth(), writable->GetHeight());
  PQ::VideoFrameManipulators::SwapFields(*writable, *swapped);
  // The order comes from the times as asked, not from the swapped ones: an input answer of {0, 10}
  // was reported as {10, 0}, and once the rows are exchanged the picture has to carry that order.
  swapped->SetFieldType(static_cast<yulmediatypes::FieldType>(YW::TickTimeRange::Direction(times)));
  frame = swapped;
}

yulmediatypes::FrameRate& RenderableSourceFieldReverse::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceFieldReverse::GetFieldRate(yulmediatypes::FrameRate& out) {
  out = InputFieldRate();
  return out;
}

}  // namespace QV
