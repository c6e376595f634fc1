/*
 * Supplies parameters with fixed answers and an effect that really changes pixels, so a test can
 * check both the picture and the arguments that led to it. ConstantParameter logs the time of each
 * read, and TestEffect logs each render call before doing any work, so a call made to fail is
 * logged as well. Rendering copies the input into a new frame and changes the copy. The change
 * comes from the kind and amount set on the effect; the parameters handed to the render call do
 * not affect it.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Stackroot/EffectInstance.h"
#include "Stackroot/testing/TestingCounted.h"

// Effect instances and parameters for tests of the render graph: effects
// that draw (gain, offset, invert over the colour of 8-bit 4:4:4:4 frames)
// and write down how they were called.
namespace JQ::testing {

class TestParameter : public IEffectParameter {
 public:
  JQ_TESTING_COUNTED
  explicit TestParameter(std::string text, bool timeVarying = false)
      : text(std::move(text)), timeVarying(timeVarying) {}
  // A layer parameter naming `track` (all ones: none).
  static EffectParameterRef Layer(std::uint32_t track) {
    // The constructor leaves the kind at 0 and the track at all ones, so both are set here before
    // the parameter is handed out.
    auto* p = new TestParameter("layer");
    p->kind = YW::kParameterKind_Layer;
    p->track = track;
    return EffectParameterRef(p);
  }
  void* Face(const com::GUID& iid) {
    if (iid == kIID_IEffectParameter || iid == YW::kIID_IKeyframedParameter || iid == KWB::kIID_KWBUnknown)
      return static_cast<IEffectParameter*>(this);
    return nullptr;
  }
  std::uint32_t GetParameterKind() const override { return kind; }
  std::int32_t GetKeyframeAt(yulmediatypes::TickTime, const void*,
                             YW::KeyframeBase& keyframe) const override {
    // The code is compared before the unchecked downcast. For another value type nothing is
    // written and the result is still 0.
    if (keyframe.GetValueType() == YW::KeyframeValueType<unsigned int>::kCode)
      static_cast<YW::Keyframe<unsigned int>&>(keyframe).value = track;
    return 0;
  }
  bool IsTimeVarying() const override { return timeVarying; }
  std::string GetValueText() const override { return text; }

  std::string text;
  bool timeVarying;
  std::uint32_t kind = 0;
  std::uint32_t track = 0xFFFFFFFFu;
};

// A parameter with one value at every time (as the intrinsic Motion and
// Opacity read them: int, float, double, bool or a point), writing down the
// times it was read at; `timeVarying` only says it is animated.
class ConstantParameter : public IEffectParameter {
 public:
  JQ_TESTING_COUNTED
  explicit ConstantParameter(double a, double b = 0, bool timeVarying = false)
      : a(a), b(b), timeVarying(timeVarying) {}
  // Even the root ID gets null, so this parameter is of use only through the typed reference that
  // Value returns.
  void* Face(const com::GUID&) { return nullptr; }
  std::uint32_t GetParameterKind() const override { return 0; }
  std::int32_t GetKeyframeAt(yulmediatypes::TickTime time, const void*,
                             YW::KeyframeBase& keyframe) const override {
    // Logged before the value type is looked at, so a read with a type not handled below counts
    // too.
    asked.push_back(time);
    switch (keyframe.GetValueType()) {
      case 5:
        // The cast drops the fraction: 2.9 is read as 2 and -2.9 as -2.
        static_cast<YW::Keyframe<int>&>(keyframe).value = static_cast<int>(a);
        break;
      case 9:
        static_cast<YW::Keyframe<float>&>(keyframe).value = static_cast<float>(a);
        break;
      case 10:
        static_cast<YW::Keyframe<double>&>(keyframe).value = a;
        break;
      case 12:
        // Anything but zero is true, so 0.5 reads as true here although it reads as 0 for an int.
        static_cast<YW::Keyframe<bool>&>(keyframe).value = a != 0;
        break;
      case 15:
        // The one case that uses `b`.
        static_cast<YW::PointKeyframe&>(keyframe).value = {a, b};
        break;
      default:
        break;
    }
    return 0;
  }
  bool IsTimeVarying() const override { return timeVarying; }
  // std::to_string writes six decimals, so 0.5 becomes "0.500000". `b` is not part of the text.
  std::string GetValueText() const override { return std::to_string(a); }
  double a, b;
  bool timeVarying;
  // Mutable because reading is const. There is no lock around it, so reads should come from one
  // thread at a time.
  mutable std::vector<yulmediatypes::TickTime> asked;
};
inline EffectParameterRef Value(double a, double b = 0, bool timeVarying = false) {
  return EffectParameterRef(new ConstantParameter(a, b, timeVarying));
}

class TestEffect : public IVideoEffectInstance {
 public:
  JQ_TESTING_COUNTED
  enum Kind { kGain, kOffset, kInvert };
  TestEffect(std::string matchName, Kind kind, double amount = 1.0)
      : matchName(std::move(matchName)), kind(kind), amount(amount) {}
  void* Face(const com::GUID& iid) {
    if (iid == kIID_IVideoEffectInstance || iid == KWB::kIID_KWBUnknown)
      return static_cast<IVideoEffectInstance*>(this);
    return nullptr;
  }
  KWB::ImmutableString GetMatchName() const override { return KWB::ImmutableString(matchName); }
  std::int32_t GetRuntimeInstanceID() const override { return runtimeID; }
  bool DependsOnTime() const override { return dependsOnTime; }
  void GetProcessablePixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) const override {
    // Appends, keeping what the caller has already gathered.
    formats.insert(formats.end(), processable.begin(), processable.end());
  }
  std::int32_t GetOpaqueData(YW::BinaryData& data) const override {
    // No data is reported as -1 with `data` left alone; filling `opaque` is what makes the call
    // succeed.
    if (opaque.empty()) return -1;
    data = YW::BinaryData(opaque.data(), static_cast<std::int32_t>(opaque.size()));
    return 0;
  }
  bool OmitsOpaqueData() const override { return omitsOpaque; }

  struct Call {
    yulmediatypes::TickTime localTime, outerTime;
    YW::TickTimeRange outerTimes;
    std::int64_t frame, durationFrames;
    bool hasLayer;
    EffectRenderInfo info;
    yulmediatypes::PixelFormat inputFormat;
  };
  // A copy of `input` with each colour channel changed.
  std::int32_t RenderEffect(yulmediatypes::TickTime localTime, yulmediatypes::TickTime outerTime,
                            const YW::TickTimeRange& outerTimes, std::int64_t frame,
                            std::int64_t durationFrames, const YW::VideoFrameRef& input,
                            const YW::VideoFrameRef&, const KWB::InterfaceRef<KWB::KWBUnknown>& layer,
                            const EffectRenderInfo& info, const std::vector<EffectParameterRef>&,
                            YW::VideoFrameRef& output) override {
    {
      // The lock covers the log entry alone, so renders on several threads can draw at the same
      // time.
      std::lock_guard<std::mutex> hold(callsLock);
      calls.push_back({localTime, outerTime, outerTimes, frame, durationFrames, static_cast<bool>(layer),
                       info, input->GetPixelFormat()});
    }
    // Set `failure` below zero to make renders fail with that code. The call is already logged,
    // and `output` is left as it was.
    if (failure < 0) return failure;
    YW::VideoFrameRef made;
    // The copy has the input's format and size. If making or filling it fails, the result is -1
    // and `output` is still untouched, because it is assigned only at the end.
    if (PQ::CreateVideoFrame(made, input->GetPixelFormat(), input->GetWidth(), input->GetHeight(),
                             input->GetPixelAspectRatio()) < 0 ||
        !PQ::CopyFramePixels(*input, *made))
      return -1;
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(made.Get(), YW::kIID_IVideoFrameBuffer);
    auto rows = YW::QueryFrameInterface<YW::IVideoFrameLayout>(made.Get(), YW::kIID_IVideoFrameLayout);
    for (std::int32_t y = 0; y < made->GetHeight(); ++y) {
      // The step between rows comes from the layout, since a row may take more than 4 * width
      // bytes. Widening `y` first keeps the product from overflowing 32 bits on large frames.
      std::uint8_t* row = buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * rows->GetRowBytes();
      for (std::int32_t x = 0; x < made->GetWidth(); ++x)
        for (int c = 0; c < 3; ++c) row[4 * x + c] = Change(row[4 * x + c]);
    }
    output = made;
    return 0;
  }

  // Computes in double and clamps before narrowing, as a plain cast could wrap. A gain of 2 takes
  // 200 to 400, held to 255; an offset of -30 takes 20 to -10, held to 0. Halves round away from
  // zero, so a gain of 0.5 takes 101 to 51. Invert ignores `amount`: 40 becomes 215.
  std::uint8_t Change(std::uint8_t value) const {
    double v = value;
    if (kind == kGain) v = v * amount;
    if (kind == kOffset) v = v + amount;
    if (kind == kInvert) v = 255 - v;
    return static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0), 255.0)));
  }

  std::string matchName;
  Kind kind;
  double amount;
  std::int32_t runtimeID = 1;
  bool dependsOnTime = false;
  bool omitsOpaque = false;
  std::vector<std::uint8_t> opaque;
  std::vector<yulmediatypes::PixelFormat> processable = {yulmediatypes::kPixelFormat_BGRA_4444_8u};
  std::int32_t failure = 0;
  // Written by the render threads under the lock.
  std::mutex callsLock;
  // In the order the renders took the lock, which with several threads need not be the order of
  // frames.
  std::vector<Call> calls;
};

}  // namespace JQ::testing
