/*
 * Builds each interlaced output frame from two consecutive input pictures, one per field, which
 * plays the input at twice its speed. An output instant is doubled to find the input instant; the
 * frame rate stays that of the input, while a field lasts half as many ticks. GetPrefetches and
 * Render both take their input times from InputPair, so what is prefetched matches what is
 * rendered.
 */
#include <cstdint>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"

namespace QV {

namespace {

// Twice `t`, held at the ends of the time line rather than wrapping.
yulmediatypes::TickTime Doubled(yulmediatypes::TickTime t) {
  yulmediatypes::TickTime out = 0;
  // The negative end stops one above kTime_Invalid, so an overflow does not turn into the invalid
  // mark.
  if (__builtin_mul_overflow(t, 2, &out)) return t > 0 ? INT64_MAX : yulmediatypes::kTime_Invalid + 1;
  return out;
}

}  // namespace

RenderableSourceRef RenderableSourceInterlaceConsecutive::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceInterlaceConsecutive>(input);
}

void RenderableSourceInterlaceConsecutive::GetFieldTimes(const YW::TickTimeRange& requested,
                                                         const RenderParams& /*params*/,
                                                         YW::TickTimeRange& out) {
  yulmediatypes::FrameRate fieldRate = yulmediatypes::kFrameRate_Zero;
  GetFieldRate(fieldRate);
  const yulmediatypes::TickTime e = Earlier(requested);
  if (IsProgressive(requested)) {
    // A single instant is aligned to the field grid, not the frame grid. With 100-tick input
    // frames, 350 is kept and doubles to 700; a frame grid could not reach that input picture.
    const yulmediatypes::TickTime aligned = yulmediatypes::AlignToFrame(e, fieldRate);
    out = {aligned, aligned};
    return;
  }
  yulmediatypes::FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
  GetFrameRate(frameRate);
  const yulmediatypes::TickTime aligned = yulmediatypes::AlignToFrame(e, frameRate);
  const yulmediatypes::TickTime later = aligned + fieldRate.GetTicksPerFrame();
  // The earlier instant sits on the frame grid and the other one field later, in the order of the
  // request: {300, 350} stays as it is, and so does {350, 300}.
  out = requested.first < requested.second ? YW::TickTimeRange{aligned, later}
                                           : YW::TickTimeRange{later, aligned};
}

void RenderableSourceInterlaceConsecutive::InputPair(const YW::TickTimeRange& requested,
                                                     const RenderParams& params, YW::TickTimeRange& upper,
                                                     YW::TickTimeRange& lower) const {
  // With 100-tick input frames, output frame 3 has its fields at 300 and 350, which double to 600
  // and 700, input frames 6 and 7. Each is asked for as a pair of equal instants, since a field is
  // to come from one whole picture.
  const yulmediatypes::TickTime u2 = Doubled(requested.first);
  const yulmediatypes::TickTime l2 = Doubled(requested.second);
  upper = InputTimes({u2, u2}, params);
  lower = InputTimes({l2, l2}, params);
}

void RenderableSourceInterlaceConsecutive::GetPrefetches(const YW::TickTimeRange& times,
                                                         const RenderParams& params,
                                                         SourcePrefetchList& out) {
  YW::TickTimeRange upper, lower;
  InputPair(times, params, upper, lower);
  Input().GetPrefetches(upper, params, out);
  if (!(upper == lower)) Input().GetPrefetches(lower, params, out);
}

void RenderableSourceInterlaceConsecutive::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                                  YW::VideoFrameRef& frame) {
  frame = {};
  YW::TickTimeRange upper, lower;
  InputPair(times, params, upper, lower);
  // The target is given in input time as well, because upper and lower are input instants.
  const YW::TickTimeRange target{Doubled(times.first), Doubled(times.second)};
  YW::VideoFrameRef upperFrame = RenderInput(upper, params);
  // Equal input answers alone are not enough: when the request has two fields, or the input's
  // picture does, InterlaceFrames still has to build the frame.
  if (upper == lower && IsProgressive(times) && IsProgressive(upper)) {
    frame = upperFrame;
    return;
  }
  YW::VideoFrameRef lowerFrame = RenderInput(lower, params);
  frame = InterlaceFrames(target, params, lowerFrame, lower, upperFrame, upper);
}

yulmediatypes::FrameRate& RenderableSourceInterlaceConsecutive::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceInterlaceConsecutive::GetFieldRate(yulmediatypes::FrameRate& out) {
  out = yulmediatypes::FrameRate::Create(InputFrameRate().GetTicksPerFrame() / 2);
  return out;
}

}  // namespace QV
