/*
 * Draws transitions into a frame the caller supplies and keeps count of the calls.
 * TestTransitionItem is the part placed on a track: it holds the time range and settings and hands
 * out the TestTransition that draws. Rendering turns the position into a progress, applies the
 * reverse and switch settings, and then either blends the two pictures or copies a part of each.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Pictline/PixelFormatMaps.h"
#include "Stackroot/SequenceModel.h"
#include "Stackroot/TransitionInstance.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Stillmill/Blend.h"

// Transition items and drawing instances for tests: a cross-dissolve and a
// left-to-right wipe over 8-bit 4:4:4:4 frames. Progress through the
// transition is (position - the start's frame) / length, held to [0, 1].
namespace JQ::testing {

// What a test transition draws.
enum class TransitionKind { kCrossDissolve, kWipe };

class TestTransition : public ITransitionInstance, public ITransitionMatchName {
 public:
  TestTransition(TransitionKind kind, std::uint32_t runtimeId) : kind(kind), runtimeId(runtimeId) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITransitionInstance || iid == KWB::kIID_KWBUnknown)
      return static_cast<ITransitionInstance*>(this);
    if (iid == kIID_ITransitionMatchName) return static_cast<ITransitionMatchName*>(this);
    return nullptr;
  }
  std::u16string GetMatchName() const override {
    // The dissolve's name matches the default name of TransitionItem in the sequence model, here
    // as UTF-16.
    return kind == TransitionKind::kCrossDissolve ? u"AE.Cross Dissolve" : u"AE.Wipe";
  }
  std::uint32_t GetRuntimeInstanceID() const override { return runtimeId; }
  std::vector<yulmediatypes::PixelFormat> GetSupportedPixelFormats() const override { return formats; }
  std::int32_t RenderTransition(const TransitionParameters& parameters, const YW::VideoFrameRef& first,
                                const YW::VideoFrameRef& second, const YW::VideoFrameRef& out,
                                const KWB::InterfaceRef<KWB::KWBUnknown>&,
                                const KWB::InterfaceRef<KWB::KWBUnknown>&, std::uint32_t position,
                                std::uint32_t length, yulmediatypes::TickTime start,
                                const yulmediatypes::FrameRate& rate,
                                yulmediatypes::RenderQuality quality) override {
    // Counted before the checks, so a rejected call counts too. The counter is atomic, but the two
    // fields after it are plain and describe the latest call only when renders do not overlap.
    ++renders;
    lastPosition = position;
    lastLength = length;
    // The length is checked here because the progress is divided by it.
    if (!first || !second || !out || length == 0) return -1;
    const double begin = static_cast<double>(yulmediatypes::ToFrame64(start, rate));
    // With the start at frame 100 and a length of 20, position 105 gives 0.25, or 0.75 when
    // reversed. The subtraction is done in double, so a position before the start turns negative
    // and is held at 0 instead of wrapping round.
    double progress = std::clamp((static_cast<double>(position) - begin) / length, 0.0, 1.0);
    if (parameters.reverse) progress = 1.0 - progress;
    // Switching exchanges the pictures and leaves the progress alone. With both settings on, a
    // wipe shows the first picture left of an edge that moves from right to left.
    const YW::VideoFrameRef& a = parameters.switchSources ? second : first;
    const YW::VideoFrameRef& b = parameters.switchSources ? first : second;
    // The returned pointer outlives the interface references made in here; the frame references
    // held for the whole call keep the frames alive.
    auto pixels = [](const YW::VideoFrameRef& f, std::int32_t* rowBytes) {
      auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(f.Get(), YW::kIID_IVideoFrameBuffer);
      auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(f.Get(), YW::kIID_IVideoFrameLayout);
      *rowBytes = layout->GetRowBytes();
      return buffer->GetPixels();
    };
    std::int32_t ra = 0, rb = 0, ro = 0;
    std::uint8_t* pa = pixels(a, &ra);
    std::uint8_t* pb = pixels(b, &rb);
    std::uint8_t* po = pixels(out, &ro);
    // The output's format is used for all three frames, so both inputs need the same format as the
    // output, and at least its width and height.
    const std::uint32_t format = PQ::JQPixelFormatToIRPixelFormat(out->GetPixelFormat());
    const std::int32_t width = out->GetWidth(), height = out->GetHeight();
    // Comes before the first write to the output; if it is refused, nothing is drawn.
    if (!out->MarkModified()) return -1;
    if (kind == TransitionKind::kCrossDissolve)
      return IR_CrossDissolve(pa, ra, format, pb, rb, format, po, ro, format, width, height,
                              static_cast<float>(progress), static_cast<std::int32_t>(quality));
    // The wipe: the second picture left of the edge, the first right of it.
    const auto edge = static_cast<std::int32_t>(progress * width + 0.5);
    for (std::int32_t y = 0; y < height; ++y) {
      std::copy(pb + static_cast<std::ptrdiff_t>(y) * rb, pb + static_cast<std::ptrdiff_t>(y) * rb + 4 * edge,
                po + static_cast<std::ptrdiff_t>(y) * ro);
      std::copy(pa + static_cast<std::ptrdiff_t>(y) * ra + 4 * edge,
                pa + static_cast<std::ptrdiff_t>(y) * ra + 4 * width,
                po + static_cast<std::ptrdiff_t>(y) * ro + 4 * edge);
    }
    return 0;
  }

  TransitionKind kind;
  std::uint32_t runtimeId;
  // Both formats take four bytes a pixel, which the wipe's byte offsets rely on.
  std::vector<yulmediatypes::PixelFormat> formats{yulmediatypes::kPixelFormat_VUYA_4444_8u,
                                                  yulmediatypes::kPixelFormat_BGRA_4444_8u};
  std::atomic<int> renders{0};
  std::uint32_t lastPosition = 0;
  std::uint32_t lastLength = 0;
};
using TestTransitionRef = KWB::InterfaceRef<TestTransition>;

// A transition item over [start, end) with its settings and instance.
class TestTransitionItem : public ITrackItem,
                           public ITransitionParametersSource,
                           public ITransitionInstanceHolder {
 public:
  TestTransitionItem(yulmediatypes::TickTime start, yulmediatypes::TickTime end, TestTransitionRef instance)
      : start(start), end(end), instance(std::move(instance)) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == kIID_ITrackItem || iid == KWB::kIID_KWBUnknown) return static_cast<ITrackItem*>(this);
    if (iid == kIID_ITransitionParametersSource) return static_cast<ITransitionParametersSource*>(this);
    if (iid == kIID_ITransitionInstanceHolder) return static_cast<ITransitionInstanceHolder*>(this);
    return nullptr;
  }
  // Not a clip; the item is known as a transition by the settings and instance interfaces that
  // Face offers.
  std::int32_t GetItemKind() const override { return kItemKind_None; }
  yulmediatypes::TickTime GetStart() const override { return start; }
  yulmediatypes::TickTime GetEnd() const override { return end; }
  void GetTransitionParameters(TransitionParameters& out) const override { out = parameters; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetTransitionInstance() const override {
    // Cast to the base Face uses for the root ID, so both ways give the same pointer. With no
    // instance set, the reference is made from null.
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<ITransitionInstance*>(instance.Get()));
  }

  yulmediatypes::TickTime start, end;
  TestTransitionRef instance;
  // Starts at its type's defaults and is copied out on each request, so a change shows from the
  // next request on.
  TransitionParameters parameters;
};

}  // namespace JQ::testing
