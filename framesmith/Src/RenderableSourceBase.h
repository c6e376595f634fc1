#pragma once

#include <atomic>
#include <cstdint>

#include "framesmith/Inc/RenderableSource.h"
#include "yulmediatypes/TickTime.h"

// What every source class shares: the count, the faces it answers (the
// source interface, the class's own id, then the identity), the self
// reference, and the creator's sequence.
namespace QV::source_detail {

template <class Derived, const com::GUID& kClassID>
class RenderableSourceBase : public IRenderableSource {
 public:
  std::int32_t AddRef() final { return ++references_; }
  std::int32_t Release() final {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) final {
    if (iid == kIID_IRenderableSource || iid == kClassID || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IRenderableSource*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  RenderableSourceRef& GetSelfReference(RenderableSourceRef& out) final {
    AddRef();
    out = RenderableSourceRef::Adopt(static_cast<IRenderableSource*>(this));
    return out;
  }
  void GetPrefetches(const YW::TickTimeRange& /*times*/, const RenderParams& /*params*/,
                     std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& /*out*/) override {}

  // Allocates the object, runs `init` on it and hands it out as a source.
  template <class Init>
  static void Create(RenderableSourceRef& out, Init&& init) {
    auto* object = new Derived();
    RenderableSourceRef hold(object);
    init(*object);
    out = hold;
  }

 protected:
  ~RenderableSourceBase() override = default;

 private:
  std::atomic<std::int32_t> references_{0};
};

// The earlier of a pair: the frame's own time.
inline yulmediatypes::TickTime Earlier(const YW::TickTimeRange& times) {
  return times.first < times.second ? times.first : times.second;
}

// Alpha fixed as a clip's interpretation says (the leaf sources share it):
// made opaque or inverted in a writable copy, then, unless it was made
// opaque, premultiplied colour undone against the matte. `stamp` also sets
// the configured alpha channel on a straight frame that differs.
YW::VideoFrameRef FixAlpha(YW::VideoFrameRef frame, bool ignoreAlpha, bool invertAlpha,
                           std::uint32_t alphaChannel, std::uint32_t matteColour,
                           yulmediatypes::RenderQuality quality, bool stamp);

}  // namespace QV::source_detail
