/*
 * Serves the input at its field rate, composing a frame from two input pictures when the input has
 * none at exactly the requested instants. Plan chooses what to ask for, and GetPrefetches and
 * Render both follow it. Below quality 3 nothing is mixed and the input's nearest answer is shown
 * instead.
 */
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"

namespace QV {

RenderableSourceRef RenderableSourceTimeMix::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceTimeMix>(input);
}

std::pair<YW::TickTimeRange, YW::TickTimeRange> RenderableSourceTimeMix::Plan(
    const YW::TickTimeRange& requested, const RenderParams& params) const {
  const YW::TickTimeRange shown = InputTimes(requested, params);
  if (params.quality >= 3 && !(shown == requested)) {
    // The pair is lower first, then upper, and callers unpack it in that order. For a request of
    // {4, 14} the input is asked at {14, 14} for the lower field and at {4, 4} for the upper one.
    return {InputTimes({requested.second, requested.second}, params),
            InputTimes({requested.first, requested.first}, params)};
  }
  return {shown, shown};
}

void RenderableSourceTimeMix::GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                                            YW::TickTimeRange& out) {
  const YW::TickTimeRange shown = InputTimes(requested, params);
  if (params.quality >= 3 && !(shown == requested)) {
    const yulmediatypes::FrameRate rate = InputFieldRate();
    // Each instant is aligned on its own, so the two fields may come from different input frames.
    out = {yulmediatypes::AlignToFrame(requested.first, rate),
           yulmediatypes::AlignToFrame(requested.second, rate)};
    return;
  }
  out = shown;
}

void RenderableSourceTimeMix::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                            SourcePrefetchList& out) {
  const auto [lower, upper] = Plan(times, params);
  Input().GetPrefetches(lower, params, out);
  if (!(upper == lower)) Input().GetPrefetches(upper, params, out);
}

void RenderableSourceTimeMix::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                     YW::VideoFrameRef& frame) {
  frame = {};
  const auto [lower, upper] = Plan(times, params);
  YW::VideoFrameRef lowerFrame = RenderInput(lower, params);
  // Both fields may fall on the same input picture, which is then rendered once and used twice.
  YW::VideoFrameRef upperFrame = upper == lower ? lowerFrame : RenderInput(upper, params);
  // An exact answer for both fields is handed on without a copy; otherwise the frame is woven,
  // even from a single picture, to carry the requested instants.
  if (params.quality < 3 || (lower == times && lower == upper)) {
    frame = lowerFrame;
    return;
  }
  frame = InterlaceFrames(times, params, lowerFrame, lower, upperFrame, upper);
}

yulmediatypes::FrameRate& RenderableSourceTimeMix::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFieldRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceTimeMix::GetFieldRate(yulmediatypes::FrameRate& out) {
  out = InputFieldRate();
  return out;
}

}  // namespace QV
