#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderableSource.h"

namespace QV {

// What every source over one input shares: the interlocked count, the
// input (set once by the creator), the lookup of its three ids and the
// creator itself. `kClassID` names the class.
template <const com::GUID& kClassID>
class SingleInputSource : public IRenderableSource {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IRenderableSource || iid == kClassID || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IRenderableSource*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  RenderableSourceRef& GetSelfReference(RenderableSourceRef& out) override {
    out = RenderableSourceRef(this);
    return out;
  }

 protected:
  // The input; an empty one throws KWB::NullInterfaceException.
  IRenderableSource& Input() const { return *input_; }
  const RenderableSourceRef& InputRef() const { return input_; }

  // The input's answer for `requested`.
  YW::TickTimeRange InputTimes(const YW::TickTimeRange& requested, const RenderParams& params) const {
    YW::TickTimeRange out;
    Input().GetFieldTimes(requested, params, out);
    return out;
  }
  YW::VideoFrameRef RenderInput(const YW::TickTimeRange& times, const RenderParams& params) const {
    YW::VideoFrameRef frame;
    Input().Render(times, params, frame);
    return frame;
  }
  yulmediatypes::FrameRate InputFrameRate() const {
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    return Input().GetFrameRate(rate);
  }
  yulmediatypes::FrameRate InputFieldRate() const {
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    return Input().GetFieldRate(rate);
  }
  // Prefetches of the frame the input would render for `requested`.
  void ForwardPrefetches(const YW::TickTimeRange& requested, const RenderParams& params,
                         SourcePrefetchList& out) const {
    Input().GetPrefetches(InputTimes(requested, params), params, out);
  }

  // Makes a `Derived` over `input` (with the arguments after it), handing
  // the caller the only reference.
  template <class Derived, class... Args>
  static RenderableSourceRef Make(const RenderableSourceRef& input, Args&&... args) {
    RenderableSourceRef keep(new Derived(std::forward<Args>(args)...));
    static_cast<Derived*>(keep.Get())->input_ = input;
    void* answer = nullptr;
    keep->QueryInterface(kIID_IRenderableSource, &answer);
    RenderableSourceRef result(static_cast<IRenderableSource*>(answer));
    static_cast<IRenderableSource*>(answer)->Release();
    return result;
  }

 private:
  std::atomic<std::int32_t> references_{0};
  RenderableSourceRef input_;
};

}  // namespace QV
