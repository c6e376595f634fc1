#include <cstring>
#include <tuple>
#include <vector>

#include "Pictline/PixelFormatMaps.h"
#include "Stillmill/Blend.h"
#include "Stillmill/FieldRoutines.h"
#include "Stillmill/ImageRenderer.h"
#include "framesmith/Inc/TimeBlend.h"

namespace QV {

namespace {

// Rows of one picture as the image library addresses them.
struct View {
  const std::uint8_t* start = nullptr;
  std::int32_t stride = 0;
  std::uint32_t format = 0;
  std::int32_t width = 0;
  std::int32_t rows = 0;
};

View Whole(const YW::VideoFrameRef& frame) {
  auto buffer =
      YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.operator->(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) throw KWB::NullInterfaceException();
  View view;
  view.start = buffer->GetPixels();
  view.stride = layout->GetRowBytes();
  view.format = PQ::JQPixelFormatToIRPixelFormat(frame->GetPixelFormat());
  view.width = frame->GetWidth();
  view.rows = frame->GetHeight();
  return view;
}

// Field `field` of a whole frame: every other stored row from the row that
// holds that field's first picture line. Picture line 0 is stored last in
// a bottom-up format, so there the upper field starts one row in exactly
// when the height is even.
View FieldOf(const YW::VideoFrameRef& frame, std::int32_t field) {
  View view = Whole(frame);
  const bool lower = field == kLowerField;
  const bool oneRowIn = IR_IsOriginBottomLeft(view.format) ? (lower == (view.rows % 2 != 0)) : lower;
  if (oneRowIn) view.start += view.stride;
  view.rows = lower ? view.rows / 2 : (view.rows + 1) / 2;
  view.stride *= 2;
  return view;
}

// What a sample gives a field (its own rows when it holds one field only).
View SampleField(const FetchedFieldSample& sample, std::int32_t field) {
  return sample.singleField ? Whole(sample.frame) : FieldOf(sample.frame, field);
}
View SampleWhole(const FetchedFieldSample& sample) {
  View view = Whole(sample.frame);
  // One field's lines are half a frame: not a whole picture of the output.
  if (sample.singleField) view.rows = 0;
  return view;
}

bool Covers(const View& source, std::int32_t width, std::int32_t rows) {
  return source.width >= width && source.rows >= rows;
}

struct Target {
  View view;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  std::int32_t rowBytes = 0;  // of one picture row, padding included
};

Target Output(YW::VideoFrameRef& out, std::int32_t field, bool whole) {
  if (!out) throw KWB::NullInterfaceException();
  Target target;
  target.view = whole ? Whole(out) : FieldOf(out, field);
  target.width = out->GetWidth();
  target.rows = whole ? out->GetHeight() : out->GetHeight() / 2;
  target.rowBytes = whole ? target.view.stride : target.view.stride / 2;
  // A frame that may not change is left as it is.
  if (!out->MarkModified()) target.width = target.rows = 0;
  return target;
}

// A target the image library would not write (a format it does not mix)
// is black as zeroed pixels, whatever its buffer held before.
void ZeroUnwritten(std::int32_t result, const Target& t) {
  if (result == IR_OK) return;
  auto* row = const_cast<std::uint8_t*>(t.view.start);
  for (std::int32_t y = 0; y < t.rows; ++y, row += t.view.stride)
    std::memset(row, 0, static_cast<std::size_t>(t.rowBytes));
}

void Blend(const View& first, const View& second, float weight, const Target& t, const RenderParams& params) {
  const auto quality = static_cast<std::int32_t>(params.quality);
  const bool useFirst = Covers(first, t.width, t.rows);
  const bool useSecond = Covers(second, t.width, t.rows);
  if (useFirst && useSecond && quality <= 4) {
    ZeroUnwritten(IR_CrossDissolve(first.start, first.stride, first.format, second.start, second.stride,
                                   second.format, const_cast<std::uint8_t*>(t.view.start), t.view.stride,
                                   t.view.format, t.width, t.rows, weight, quality),
                  t);
    return;
  }
  const void* starts[2];
  std::int32_t strides[2];
  std::uint32_t formats[2];
  double weights[2];
  std::int32_t count = 0;
  const double w = static_cast<double>(weight);
  for (const auto& [view, share, use] :
       {std::tuple{first, 1.0 - w, useFirst}, std::tuple{second, w, useSecond}}) {
    if (!use) continue;
    starts[count] = view.start;
    strides[count] = view.stride;
    formats[count] = view.format;
    weights[count] = useFirst && useSecond ? share : 1.0;
    ++count;
  }
  ZeroUnwritten(
      IR_Accumulate(starts, strides, formats, weights, count, const_cast<std::uint8_t*>(t.view.start),
                    t.view.stride, t.view.format, t.width, t.rows, quality),
      t);
}

template <class ViewOf>
void Accumulate(const WeightedFieldSamples& list, const FieldSampleMap& samples, const Target& t,
                const RenderParams& params, ViewOf viewOf) {
  std::vector<const void*> starts;
  std::vector<std::int32_t> strides;
  std::vector<std::uint32_t> formats;
  std::vector<double> weights;
  starts.reserve(list.size());
  strides.reserve(list.size());
  formats.reserve(list.size());
  weights.reserve(list.size());
  for (const auto& [key, weight] : list) {
    const auto found = samples.find(key);
    if (found == samples.end()) continue;
    const View view = viewOf(found->second);
    if (!Covers(view, t.width, t.rows)) continue;
    starts.push_back(view.start);
    strides.push_back(view.stride);
    formats.push_back(view.format);
    weights.push_back(weight);
  }
  ZeroUnwritten(
      IR_Accumulate(starts.data(), strides.data(), formats.data(), weights.data(),
                    static_cast<std::int32_t>(starts.size()), const_cast<std::uint8_t*>(t.view.start),
                    t.view.stride, t.view.format, t.width, t.rows, static_cast<std::int32_t>(params.quality)),
      t);
}

}  // namespace

void BlendTwoSamplesIntoFrame(const FetchedFieldSample& first, const FetchedFieldSample& second,
                              const float& weight, YW::VideoFrameRef& out, const RenderParams& params) {
  const View a = SampleWhole(first);
  const View b = SampleWhole(second);
  Blend(a, b, weight, Output(out, kUpperField, true), params);
}

void BlendTwoSamplesIntoField(const FetchedFieldSample& first, const FetchedFieldSample& second,
                              const float& weight, YW::VideoFrameRef& out, const RenderParams& params,
                              std::int32_t field) {
  const View a = SampleField(first, field);
  const View b = SampleField(second, field);
  Blend(a, b, weight, Output(out, field, false), params);
}

bool BlendAtZeroGivesFirstSample(const FetchedFieldSample& first, const FetchedFieldSample& second,
                                 const RenderParams& params) {
  if (!first.frame || first.singleField) return false;
  if (first.frame->GetPixelFormat() != params.pixelFormat ||
      first.frame->GetPixelAspectRatio() != params.pixelAspectRatio)
    return false;
  const View view = Whole(first.frame);
  if (view.width != static_cast<std::int32_t>(params.width) ||
      view.rows != static_cast<std::int32_t>(params.height) || view.stride != 4 * view.width)
    return false;
  if (second.frame) {
    const View other = SampleWhole(second);
    if (Covers(other, view.width, view.rows) && other.format != view.format) return false;
  }
  // The image library's own answer: a blend of no rows fails exactly where
  // it mixes no such pictures. Weight 0 is 65535 / 65536 of the first
  // sample and nothing of the second, which rounds back to every level.
  return IR_CrossDissolve(view.start, view.stride, view.format, view.start, view.stride, view.format,
                          const_cast<std::uint8_t*>(view.start), view.stride, view.format, 0, 0, 0.0f,
                          static_cast<std::int32_t>(params.quality)) == IR_OK;
}

void AccumulateSamplesIntoFrame(const WeightedFieldSamples& list, const FieldSampleMap& samples,
                                YW::VideoFrameRef& out, const RenderParams& params) {
  Accumulate(list, samples, Output(out, kUpperField, true), params,
             [](const FetchedFieldSample& sample) { return SampleWhole(sample); });
}

void AccumulateSamplesIntoField(const WeightedFieldSamples& list, const FieldSampleMap& samples,
                                YW::VideoFrameRef& out, const RenderParams& params, std::int32_t field) {
  Accumulate(list, samples, Output(out, field, false), params,
             [field](const FetchedFieldSample& sample) { return SampleField(sample, field); });
}

}  // namespace QV
