/*
 * Brings the input's picture to the size, pixel aspect ratio and field order of the request.
 * GetFieldTimes may adapt the input's instants when the picture is shrunk vertically; Render then
 * hands on a picture that already fits, and otherwise copies it into a new frame, with a second
 * attempt in the picture's own pixel format. NearestField serves both where one field must stand
 * for a whole picture.
 */
#include <cmath>

#include "Pictline/VideoFrameManipulators.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"

namespace QV {

namespace {

// Distance of two instants, saturating rather than wrapping at the ends of
// the time line.
std::uint64_t Distance(yulmediatypes::TickTime a, yulmediatypes::TickTime b) {
  return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
               : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

// Returns 0 for a progressive pair, 1 for the first instant and 2 for the second, whichever is
// closer to t. On a tie the earlier one wins: for t = 5, {0, 10} gives 1 and {10, 0} gives 2,
// instant 0 in both cases.
std::uint32_t RenderableSourceScaler::NearestField(const YW::TickTimeRange& times,
                                                   yulmediatypes::TickTime t) {
  if (IsProgressive(times)) return 0;
  const std::uint64_t upper = Distance(times.first, t);
  const std::uint64_t lower = Distance(times.second, t);
  if (lower < upper) return 2;
  if (upper < lower) return 1;
  return times.second < t ? 2 : 1;
}

RenderableSourceRef RenderableSourceScaler::Create(const RenderableSourceRef& input) {
  return Make<RenderableSourceScaler>(input);
}

void RenderableSourceScaler::GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                                           YW::TickTimeRange& out) {
  out = InputTimes(requested, params);
  const double scale = params.verticalScale();
  // Without vertical shrinking the input's own instants stand; the negated test also sends a NaN
  // scale this way.
  if (!(scale < 1.0)) return;
  const std::uint32_t requestOrder = YW::TickTimeRange::Direction(requested);
  const std::uint32_t answerOrder = YW::TickTimeRange::Direction(out);
  if (requestOrder != 0 && answerOrder != 0) {
    // Two fields in the wrong order are reported in the requested one: for a request of {10, 0},
    // an answer of {0, 10} becomes {10, 0}.
    if (requestOrder != answerOrder) out = Swapped(out);
    return;
  }
  if (requestOrder == 0 && answerOrder != 0) {
    // A progressive request keeps one field of an interlaced answer: for 7 and {0, 10} the
    // distances are 7 and 3, so the answer is {10, 10}.
    const yulmediatypes::TickTime kept = NearestField(out, requested.second) == 2 ? out.second : out.first;
    out = {kept, kept};
  }
}

void RenderableSourceScaler::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                           SourcePrefetchList& out) {
  ForwardPrefetches(times, params, out);
}

void RenderableSourceScaler::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                    YW::VideoFrameRef& frame) {
  frame = {};
  const YW::TickTimeRange shown = InputTimes(times, params);
  YW::VideoFrameRef rendered = RenderInput(shown, params);
  if (!rendered) return;
  const std::uint32_t requestOrder = YW::TickTimeRange::Direction(times);
  const std::uint32_t shownOrder = YW::TickTimeRange::Direction(shown);
  std::uint32_t width = params.width;
  std::uint32_t height = params.height;
  // Two fields need the same number of rows, so an odd height such as 405 grows to 406.
  if (requestOrder != 0 && shownOrder != 0 && height % 2 != 0) ++height;
  const YW::Rect wanted{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
  // A progressive picture fits any requested order; an interlaced one has to match it.
  const bool fits = rendered->GetBounds() == wanted &&
                    rendered->GetPixelAspectRatio() == params.pixelAspectRatio &&
                    (shownOrder == 0 || shownOrder == requestOrder);
  if (fits) {
    frame = rendered;
    return;
  }
  // Below quality 3 a picture at sequence size is passed on unscaled if its instants are exactly
  // those asked for, so callers may receive a size other than the requested one.
  if (params.quality < 3 && FrameIsAtSequenceSize(rendered, params) && shown == times) {
    frame = rendered;
    return;
  }
  RenderParams own = params;
  own.width = width;
  own.height = height;
  std::uint32_t selection = shownOrder;
  // An interlaced picture for a progressive request is copied from its nearest field alone, so the
  // two instants do not mix in one frame.
  if (requestOrder == 0 && shownOrder != 0) selection = NearestField(shown, times.second);
  auto copyInto = [&](const YW::VideoFrameRef& scaled) {
    if (!scaled) return false;
    scaled->SetFieldType(static_cast<yulmediatypes::FieldType>(requestOrder));
    return PQ::VideoFrameManipulators::CopyFrameWithFields(*rendered, *scaled, params.quality,
                                                           static_cast<std::int32_t>(selection)) >= 0;
  };
  YW::VideoFrameRef scaled = CreateOutputFrameLike(own, rendered, false, false);
  if (copyInto(scaled)) {
    frame = scaled;
    return;
  }
  // The working format of the quality (float at 5) may be one the copy
  // cannot convert into: the frame then keeps its own format, as the
  // motion helpers keep theirs.
  if (!scaled || scaled->GetPixelFormat() == rendered->GetPixelFormat()) return;
  own.pixelFormat = rendered->GetPixelFormat();
  scaled = CreateOutputFrame(own, false, false);
  if (copyInto(scaled)) frame = scaled;
}

yulmediatypes::FrameRate& RenderableSourceScaler::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = InputFrameRate();
  return out;
}

yulmediatypes::FrameRate& RenderableSourceScaler::GetFieldRate(yulmediatypes::FrameRate& out) {
  out = InputFieldRate();
  return out;
}

}  // namespace QV
