/*
 * Turns wanted field samples, keyed by instant and field, into frames of one input source. A walk
 * maps the wanted keys to the input frames that carry them; prefetching and rendering share that
 * walk, so both ask the source for the same times. Gathering renders those frames into a temporary
 * map and then splits them into samples: a field that a frame holds natively is taken from it, a
 * missing one is made by deinterlacing.
 */
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/TimeBlend.h"
#include "framesmith/Inc/WritableFrame.h"

namespace QV {

namespace {

constexpr yulmediatypes::FieldType kUpper = yulmediatypes::kFieldType_UpperFirst;
constexpr yulmediatypes::FieldType kLower = yulmediatypes::kFieldType_LowerFirst;

// Calls `each` (times, upper key, lower key) for every distinct input frame
// the wanted keys fall on, in ascending key order.
template <class Each>
void WalkInputFrames(const FieldSampleSet& wanted, IRenderableSource& input, const RenderParams& params,
                     Each each) {
  // Keys that visited frames already carry. For a frame with times {0, 5}, the wanted key (0,
  // upper) marks (0, upper) and (5, lower), so a later (5, lower) is skipped before the source is
  // asked.
  FieldSampleSet done;
  for (const FieldSampleKey& key : wanted) {
    if (done.count(key) != 0) continue;
    YW::TickTimeRange times;
    input.GetFieldTimes({key.instant, key.instant}, params, times);
    const FieldSampleKey upper{times.first, kUpper};
    const FieldSampleKey lower{times.second, kLower};
    // A key such as (0, lower) is not marked by the frame {0, 5}, so the source is asked for its
    // times again; this test then keeps that frame from being visited twice.
    if (done.count(upper) != 0 && done.count(lower) != 0) continue;
    each(times, upper);
    done.insert(upper);
    done.insert(lower);
  }
}

bool Wanted(const FieldSampleSet& wanted, yulmediatypes::TickTime instant, yulmediatypes::FieldType field) {
  return wanted.count({instant, field}) != 0;
}

}  // namespace

void PrefetchFieldSamples(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                          const RenderParams& params, SourcePrefetchList& out) {
  IRenderableSource& source = *input;
  WalkInputFrames(wanted, source, params, [&](const YW::TickTimeRange& times, const FieldSampleKey&) {
    source.GetPrefetches(times, params, out);
  });
}

void RenderInputFrames(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                       const RenderParams& params, FieldSampleMap& frames) {
  frames.clear();
  IRenderableSource& source = *input;
  WalkInputFrames(wanted, source, params, [&](const YW::TickTimeRange& times, const FieldSampleKey& upper) {
    YW::VideoFrameRef frame;
    source.Render(times, params, frame);
    // A null frame is stored as well; DistributeInputFrame throws when it meets one.
    frames.insert({upper, FetchedFieldSample{times, frame, false}});
  });
}

void DistributeInputFrame(const FieldSampleSet& wanted, const FetchedFieldSample& rendered,
                          const RenderParams& params, FieldSampleMap& samples) {
  const yulmediatypes::TickTime t0 = rendered.times.first;
  const yulmediatypes::TickTime t1 = rendered.times.second;
  const bool lowerAtT1 = Wanted(wanted, t1, kLower);
  const bool upperAtT0 = Wanted(wanted, t0, kUpper);
  // Equal times mean both fields share one instant and none has to be made. With times {0, 5} the
  // frame holds upper at 0 and lower at 5, while lower at 0 and upper at 5 need deinterlacing.
  const bool interlaced = t0 != t1;
  const bool lowerAtT0 = interlaced && Wanted(wanted, t0, kLower);
  const bool upperAtT1 = interlaced && Wanted(wanted, t1, kUpper);
  const YW::VideoFrameRef& f = rendered.frame;
  if (!f) throw KWB::NullInterfaceException();
  const bool needsConversion =
      (f->GetPixelFormat().properties & yulmediatypes::kPixelFormatProperty_PackingMask) != 0;
  // The samples keep the input frame's own size and pixel aspect; the other settings come from the
  // request.
  RenderParams local = params;
  const YW::Rect bounds = f->GetBounds();
  local.width = static_cast<std::uint32_t>(bounds.Width());
  local.height = static_cast<std::uint32_t>(bounds.Height());
  local.pixelAspectRatio = f->GetPixelAspectRatio();

  if (upperAtT1) {
    YW::VideoFrameRef d = DeinterlaceFrame(f, params.deinterlaceOption(), true, local, true);
    // One deinterlaced frame answers both fields at t1, which is why a wanted lower field at t1
    // needs no branch of its own here.
    samples[{t1, kLower}] = samples[{t1, kUpper}] = FetchedFieldSample{{t1, t1}, d, false};
  } else if (lowerAtT1) {
    // Both native fields are wanted and nothing else, so one whole frame serves both keys and the
    // function can return early.
    if (upperAtT0 && !lowerAtT0) {
      YW::VideoFrameRef g = needsConversion ? MakeWritableFrame(f, local) : f;
      samples[{t1, kLower}] = samples[{t0, kUpper}] = FetchedFieldSample{{t0, t1}, g, false};
      return;
    }
    if (needsConversion) {
      YW::VideoFrameRef h = CreateOutputFieldFrame(local, false, false);
      ScaleConvertFrame(f, h, true, local);
      // The true flag sets a frame made for a single field apart from whole frames, which carry
      // false.
      samples[{t1, kLower}] = FetchedFieldSample{{t1, t1}, h, true};
    } else {
      samples[{t1, kLower}] = FetchedFieldSample{{t0, t1}, f, false};
    }
  }

  if (lowerAtT0) {
    YW::VideoFrameRef d = DeinterlaceFrame(f, params.deinterlaceOption(), false, local, true);
    samples[{t0, kLower}] = samples[{t0, kUpper}] = FetchedFieldSample{{t0, t0}, d, false};
  } else if (upperAtT0 && samples.count({t0, kUpper}) == 0) {
    // Reached only while no sample is stored for upper at t0; one deinterlaced from a frame whose
    // t1 equals this t0 is kept.
    if (needsConversion) {
      YW::VideoFrameRef h = CreateOutputFieldFrame(local, false, false);
      ScaleConvertFrame(f, h, false, local);
      samples[{t0, kUpper}] = FetchedFieldSample{{t0, t0}, h, true};
    } else {
      samples[{t0, kUpper}] = FetchedFieldSample{{t0, t1}, f, false};
    }
  }
}

void GatherFieldSamples(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                        const RenderParams& params, FieldSampleMap& samples) {
  // Unlike this temporary map, `samples` is not cleared, so entries the caller already has stay
  // unless a new sample takes their key.
  FieldSampleMap frames;
  RenderInputFrames(wanted, input, params, frames);
  for (const auto& entry : frames) DistributeInputFrame(wanted, entry.second, params, samples);
  frames.clear();
}

}  // namespace QV
