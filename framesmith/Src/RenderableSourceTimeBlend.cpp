#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Pictline/KeptBlocks.h"
#include "Pictline/VideoFrames.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/TimeBlend.h"

namespace QV {

namespace {

constexpr yulmediatypes::FieldType kUpper = yulmediatypes::kFieldType_UpperFirst;
constexpr yulmediatypes::FieldType kLower = yulmediatypes::kFieldType_LowerFirst;

// `t` plus `ticks`, held at the ends of the time line.
yulmediatypes::TickTime Plus(yulmediatypes::TickTime t, std::int64_t ticks) {
  yulmediatypes::TickTime sum = 0;
  if (__builtin_add_overflow(t, ticks, &sum))
    return ticks > 0 ? std::numeric_limits<yulmediatypes::TickTime>::max() : yulmediatypes::kTime_Invalid + 1;
  return sum;
}

std::uint64_t Distance(yulmediatypes::TickTime a, yulmediatypes::TickTime b) {
  return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
               : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// The picture for `key`: its own, or where the input served none (a still
// asked away from its instant, a gap in the input) the nearest one that
// was rendered, the same field preferred on a tie.
FetchedFieldSample Nearest(const FieldSampleKey& key, const FieldSampleMap& samples,
                           const FieldSampleMap& frames) {
  const auto own = samples.find(key);
  if (own != samples.end()) return own->second;
  const FetchedFieldSample* best = nullptr;
  std::uint64_t bestDistance = 0;
  bool bestSameField = false;
  auto consider = [&](const FieldSampleKey& at, const FetchedFieldSample& sample, bool whole) {
    if (!sample.frame) return;
    const std::uint64_t distance = Distance(at.instant, key.instant);
    const bool sameField = whole || at.field == key.field;
    if (best == nullptr || distance < bestDistance ||
        (distance == bestDistance && sameField && !bestSameField)) {
      best = &sample;
      bestDistance = distance;
      bestSameField = sameField;
    }
  };
  for (const auto& [at, sample] : samples)
    if (!sample.singleField) consider(at, sample, false);
  if (best == nullptr)
    for (const auto& [at, sample] : frames) consider(at, sample, true);
  return best != nullptr ? *best : FetchedFieldSample{};
}

// Pixel buffers of blended frames, given back when their frame goes and
// handed out again for the next frame of the same size. A new buffer of a
// 1080-line frame costs its pages' faults and their release on every
// render, more than the blend itself.
//
// A buffer of 4 MiB or more is made of whole 2 MiB pages that the kernel
// is asked to back by huge pages: a 1080-line blend would otherwise walk
// some two thousand page-table entries of its output on every render, and
// its streamed stores wait on those translations.
class OutputBuffers {
 public:
  // What a buffer of `bytes` takes (its size in the set).
  static std::size_t Rounded(std::size_t bytes) {
    const std::size_t unit = bytes >= kHugePictureBytes ? kHugePageBytes : 64;
    return (bytes + unit - 1) / unit * unit;
  }
  // A buffer of Rounded(bytes) bytes.
  std::uint8_t* Take(std::size_t bytes) {
    if (std::uint8_t* memory = kept_.Take(bytes)) return memory;
    if (bytes < kHugePictureBytes) return static_cast<std::uint8_t*>(std::aligned_alloc(64, bytes));
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePageBytes, bytes));
    if (memory != nullptr) madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
  }
  void Give(std::uint8_t* memory, std::size_t bytes) { kept_.Give(memory, bytes); }

 private:
  static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
  static constexpr std::size_t kHugePictureBytes = std::size_t{4} << 20;
  PQ::KeptBlocks kept_{4, std::size_t{64} << 20,
                       [](std::uint8_t* memory, std::size_t) { std::free(memory); }};
};

// Never destroyed: frames may be released after static destruction.
OutputBuffers& SharedOutputBuffers() {
  static auto* buffers = new OutputBuffers;
  return *buffers;
}

// The output frame as CreateOutputFrame makes it (pixels zeroed), over a
// buffer of the shared set. The blends write every byte of a picture of
// 4-byte pixels without row padding and of even height (both fields' rows),
// and zero a target they cannot mix; only other pictures need zeroing
// first (8 MB at 1080 lines, as much memory traffic as a third of the
// blend).
YW::VideoFrameRef CreateBlendOutputFrame(const RenderParams& params) {
  const auto width = static_cast<std::int32_t>(params.width);
  const auto height = static_cast<std::int32_t>(params.height);
  const std::int64_t layoutBytes = PQ::VideoFrameBytes(params.pixelFormat, width, height);
  if (layoutBytes <= 0) return CreateOutputFrame(params, false, false);
  const std::size_t bytes = OutputBuffers::Rounded(static_cast<std::size_t>(layoutBytes));
  std::uint8_t* memory = SharedOutputBuffers().Take(bytes);
  if (memory == nullptr) return {};
  const bool everyByteWritten = layoutBytes == std::int64_t{4} * width * height && height % 2 == 0;
  if (!everyByteWritten) std::memset(memory, 0, bytes);
  YW::VideoFrameRef frame;
  if (PQ::CreateVideoFrameOver(frame, params.pixelFormat, width, height, params.pixelAspectRatio, memory,
                               layoutBytes,
                               [memory, bytes] { SharedOutputBuffers().Give(memory, bytes); }) < 0)
    frame.Reset();
  return frame;
}

}  // namespace

RenderableSourceRef RenderableSourceTimeBlend::Create(const RenderableSourceRef& input,
                                                      const YW::TimeTransformRef& timeTransform,
                                                      const double& speed) {
  return Make<RenderableSourceTimeBlend>(input, timeTransform, speed, RenderableSourceTimeMix::Create(input));
}

RenderableSourceTimeBlend::Plan RenderableSourceTimeBlend::MakePlan(const YW::TickTimeRange& requested,
                                                                    const RenderParams& params) const {
  Plan plan;
  const yulmediatypes::FrameRate fieldRate = InputFieldRate();
  std::int64_t limit = 0, upperSpan = 0, lowerSpan = 0;
  YW::CalculateDurationsInMediaTime(fieldRate, params.frameRate, requested, speed_, limit, upperSpan,
                                    lowerSpan);
  const yulmediatypes::TickTime earlier = Earlier(requested);
  const yulmediatypes::TickTime t = yulmediatypes::AlignToFrame(earlier, InputFrameRate());
  if (params.quality < 3 || (upperSpan == limit && lowerSpan == limit && t == earlier)) {
    plan.handOver = true;
    return plan;
  }
  plan.window = upperSpan > limit || lowerSpan > limit;
  if (!plan.window) {
    YW::GetSamplesAroundTime(requested, fieldRate, plan.a, plan.b, plan.c, plan.d);
    plan.wanted = {{plan.a, kUpper}, {plan.b, kUpper}, {plan.c, kLower}, {plan.d, kLower}};
    return plan;
  }
  YW::GetWeightedSamplesForRange(requested.first, Plus(requested.first, upperSpan), fieldRate, kUpper,
                                 plan.upper);
  YW::GetWeightedSamplesForRange(requested.second, Plus(requested.second, lowerSpan), fieldRate, kLower,
                                 plan.lower);
  for (const auto& entry : plan.upper) plan.wanted.insert(entry.first);
  for (const auto& entry : plan.lower) plan.wanted.insert(entry.first);
  return plan;
}

void RenderableSourceTimeBlend::GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                                              YW::TickTimeRange& out) {
  out = requested;
  if (params.quality < 3) timeMix_->GetFieldTimes(requested, params, out);
}

void RenderableSourceTimeBlend::GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                                              SourcePrefetchList& out) {
  const Plan plan = MakePlan(times, params);
  if (plan.handOver) {
    timeMix_->GetPrefetches(times, params, out);
    return;
  }
  PrefetchFieldSamples(plan.wanted, InputRef(), params, out);
}

void RenderableSourceTimeBlend::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                       YW::VideoFrameRef& frame) {
  frame = {};
  Plan plan = MakePlan(times, params);
  if (plan.handOver) {
    timeMix_->Render(times, params, frame);
    return;
  }
  if (plan.window) {
    YW::NormalizeSampleWeights(plan.upper);
    YW::NormalizeSampleWeights(plan.lower);
  }
  FieldSampleMap frames, samples;
  RenderInputFrames(plan.wanted, InputRef(), params, frames);
  for (const auto& entry : frames) DistributeInputFrame(plan.wanted, entry.second, params, samples);

  const YW::VideoFrameRef& like = !samples.empty()  ? samples.begin()->second.frame
                                  : !frames.empty() ? frames.begin()->second.frame
                                                    : YW::VideoFrameRef();
  // The output is made in the samples' own format: the blend mixes
  // pictures of one format and converts none (a working format chosen for
  // the quality would leave 8-bit samples unmixed at quality 5).
  RenderParams own = params;
  if (like) own.pixelFormat = like->GetPixelFormat();
  const std::uint32_t order = YW::TickTimeRange::Direction(times);
  // On an input instant a whole-frame blend is that input picture, byte for
  // byte: the picture itself is handed on (as the time mix does on the
  // input's frame grid), a sixth of the renders of 50p shown at 60p.
  if (!plan.window && order == 0 && YW::CalculateSampleWeight(times.second, plan.c, plan.d) == 0.0f) {
    const FetchedFieldSample first = Nearest({plan.c, kLower}, samples, frames);
    if (first.frame && first.frame->GetFieldType() == yulmediatypes::kFieldType_Progressive &&
        BlendAtZeroGivesFirstSample(first, Nearest({plan.d, kLower}, samples, frames), own)) {
      frame = first.frame;
      return;
    }
  }
  YW::VideoFrameRef out =
      like ? CreateBlendOutputFrame(own) : CreateOutputFrameLike(params, like, false, false);
  if (out) out->SetFieldType(static_cast<yulmediatypes::FieldType>(order));
  if (!plan.window) {
    auto sample = [&](yulmediatypes::TickTime at, yulmediatypes::FieldType field) {
      return Nearest({at, field}, samples, frames);
    };
    if (order != 0) {
      const float upperWeight = YW::CalculateSampleWeight(times.first, plan.a, plan.b);
      const float lowerWeight = YW::CalculateSampleWeight(times.second, plan.c, plan.d);
      BlendTwoSamplesIntoField(sample(plan.a, kUpper), sample(plan.b, kUpper), upperWeight, out, params,
                               kUpperField);
      BlendTwoSamplesIntoField(sample(plan.c, kLower), sample(plan.d, kLower), lowerWeight, out, params,
                               kLowerField);
    } else {
      const float weight = YW::CalculateSampleWeight(times.second, plan.c, plan.d);
      BlendTwoSamplesIntoFrame(sample(plan.c, kLower), sample(plan.d, kLower), weight, out, params);
    }
  } else if (order != 0) {
    AccumulateSamplesIntoField(plan.upper, samples, out, params, kUpperField);
    AccumulateSamplesIntoField(plan.lower, samples, out, params, kLowerField);
  } else {
    AccumulateSamplesIntoFrame(plan.lower, samples, out, params);
  }
  frame = out;
}

yulmediatypes::FrameRate& RenderableSourceTimeBlend::GetFrameRate(yulmediatypes::FrameRate& out) {
  out = yulmediatypes::kFrameRate_Video1000;
  return out;
}

yulmediatypes::FrameRate& RenderableSourceTimeBlend::GetFieldRate(yulmediatypes::FrameRate& out) {
  return GetFrameRate(out);
}

}  // namespace QV
