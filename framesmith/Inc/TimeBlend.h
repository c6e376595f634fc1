#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "Tapewell/Sampling.h"
#include "Tapewell/TimeTransform.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/Inc/SingleInputSource.h"

// Frame blending over time: the input fields around or inside the span of
// each output field, gathered once per input frame and mixed into the
// output frame or one of its fields.
namespace QV {

using YW::FieldSampleKey;
using YW::WeightedFieldSamples;
using FieldSampleSet = std::set<FieldSampleKey>;

// The picture serving one field sample: a whole frame whose two fields
// show `times`, or (`singleField`) one field's lines as consecutive rows.
struct FetchedFieldSample {
  YW::TickTimeRange times;
  YW::VideoFrameRef frame;
  bool singleField = false;
};
using FieldSampleMap = std::map<FieldSampleKey, FetchedFieldSample>;

// The prefetches of every distinct input frame the wanted samples need.
void PrefetchFieldSamples(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                          const RenderParams& params, SourcePrefetchList& out);
// Renders every distinct input frame the wanted samples need once, keyed
// by the upper-field sample each covers.
void RenderInputFrames(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                       const RenderParams& params, FieldSampleMap& frames);
// The pictures one rendered input frame gives the wanted samples it serves:
// the whole frame, one field alone, or one field deinterlaced for the other
// parity at its instant.
void DistributeInputFrame(const FieldSampleSet& wanted, const FetchedFieldSample& rendered,
                          const RenderParams& params, FieldSampleMap& samples);
// RenderInputFrames, then DistributeInputFrame for each rendered frame.
void GatherFieldSamples(const FieldSampleSet& wanted, const RenderableSourceRef& input,
                        const RenderParams& params, FieldSampleMap& samples);

// Field indices of the compositing routines: 0 the upper field, 1 the lower.
inline constexpr std::int32_t kUpperField = 0;
inline constexpr std::int32_t kLowerField = 1;

// The output (or field `field` of it) as first x (1 - weight) + second x
// weight: a cross-dissolve up to quality 4, an accumulation above. A sample
// too small for what is written (narrower, fewer lines, one field given to
// the whole frame) is left out and the other one written alone; an empty
// frame, or one without pixel faces, throws KWB::NullInterfaceException.
void BlendTwoSamplesIntoFrame(const FetchedFieldSample& first, const FetchedFieldSample& second,
                              const float& weight, YW::VideoFrameRef& out, const RenderParams& params);
void BlendTwoSamplesIntoField(const FetchedFieldSample& first, const FetchedFieldSample& second,
                              const float& weight, YW::VideoFrameRef& out, const RenderParams& params,
                              std::int32_t field);
// Whether BlendTwoSamplesIntoFrame at weight 0 writes `first`'s bytes as
// they are into every byte of an output made for `params`: a whole frame of
// the output's format, size and pixel aspect, in a format the image library
// mixes, with rows of no padding, and `second` of that format where it
// would be mixed in (else the blend is refused and the output black). The
// frame itself may then stand for the blend.
bool BlendAtZeroGivesFirstSample(const FetchedFieldSample& first, const FetchedFieldSample& second,
                                 const RenderParams& params);
// The weighted sum of the listed samples, in list order; keys without an
// entry and samples too small are skipped without rescaling the others.
void AccumulateSamplesIntoFrame(const WeightedFieldSamples& list, const FieldSampleMap& samples,
                                YW::VideoFrameRef& out, const RenderParams& params);
void AccumulateSamplesIntoField(const WeightedFieldSamples& list, const FieldSampleMap& samples,
                                YW::VideoFrameRef& out, const RenderParams& params, std::int32_t field);

// {4C7096FD-3442-4007-945A-58C04DBB3382}
inline constexpr com::GUID kCLSID_RenderableSourceTimeBlend{
    0x4C7096FD, 0x3442, 0x4007, {0x94, 0x5A, 0x58, 0xC0, 0x4D, 0xBB, 0x33, 0x82}};

// Frames blended from the input's fields at a changed speed or rate: each
// output field mixes the two input fields around its instant while its span
// stays within one input field, else accumulates the fields inside its span.
// Below quality 3, and where the request lies on the input's frame grid at
// normal speed, a time mix over the same input answers instead.
class RenderableSourceTimeBlend : public SingleInputSource<kCLSID_RenderableSourceTimeBlend> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input,
                                    const YW::TimeTransformRef& timeTransform, const double& speed);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;

 private:
  friend class SingleInputSource<kCLSID_RenderableSourceTimeBlend>;
  RenderableSourceTimeBlend(const YW::TimeTransformRef& timeTransform, double speed,
                            RenderableSourceRef timeMix)
      : timeTransform_(timeTransform), speed_(speed), timeMix_(std::move(timeMix)) {}

  struct Plan {
    bool handOver = false;
    bool window = false;
    FieldSampleSet wanted;
    yulmediatypes::TickTime a = 0, b = 0, c = 0, d = 0;
    WeightedFieldSamples upper, lower;
  };
  Plan MakePlan(const YW::TickTimeRange& requested, const RenderParams& params) const;

  // Held for the clip's lifetime; the spans come from the speed.
  YW::TimeTransformRef timeTransform_;
  double speed_;
  RenderableSourceRef timeMix_;
};

}  // namespace QV
