/*
 * Turns an interlaced input into progressive frames and passes progressive input through
 * unchanged. The input's own choice of times decides which happens: a render first maps the
 * requested times to the input's, draws the input there and deinterlaces only if those times form
 * a field pair. Rates and prefetches come from the input.
 */
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"

namespace QV {

RenderableSourceRef RenderableSourceDeinterlace::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceDeinterlace>(input);
}

void RenderableSourceDeinterlace::GetFieldTimes(const YW::TickTimeRange& requested,
                                                const RenderParams& params, YW::TickTimeRange& out) {
  // The request is reduced to its earlier instant and so is the answer, so the output is one
  // moment with no second field.
  const yulmediatypes::TickTime e = Earlier(requested);
  const yulmediatypes::TickTime answer = Earlier(InputTimes({e, e}, params));
  out = {answer, answer};
}

void RenderableSourceDeinterlace::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                                SourcePrefetchList& out) {
  ForwardPrefetches(times, params, out);
}

void RenderableSourceDeinterlace::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                         YW::VideoFrameRef& frame) {
  frame = {};
  const YW::TickTimeRange shown = InputTimes(times, params);
  YW::VideoFrameRef rendered = RenderInput(shown, params);
  if (IsProgressive(shown)) {
    frame = rendered;
    return;
  }
  // Records whether the input kept the second requested time, which is passed on to the
  // deinterlacer.
  const bool lowerMatches = shown.second == times.second;
  // The deinterlacer gets the size and pixel shape of the frame actually drawn, which may differ
  // from those requested.
  RenderParams own = params;
  const YW::Rect bounds = rendered->GetBounds();
  own.width = static_cast<std::uint32_t>(bounds.Width());
  own.height = static_cast<std::uint32_t>(bounds.Height());
  own.pixelAspectRatio = rendered->GetPixelAspectRatio();
  frame = DeinterlaceFrame(rendered, params.deinterlaceOption(), lowerMatches, own, false);
}

yulmediatypes::FrameRate& RenderableSourceDeinterlace::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

// Equal to the frame rate, in keeping with GetFieldTimes answering a single instant.
yulmediatypes::FrameRate& RenderableSourceDeinterlace::GetFieldRate(yulmediatypes::FrameRate& out) {
  return GetFrameRate(out);
}

}  // namespace QV
