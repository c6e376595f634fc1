/*
 * Wraps a sequence so that its video can be handed around as one object that answers both for
 * video segments and for renderable cutlists. The constructor asks the sequence for its video
 * renderable once and keeps the segments interface found there. Segment calls are forwarded
 * straight to it, while a cutlist call first queries the same object for its provider interface.
 */
#include "SequenceVideoSegments.h"

#include <atomic>

#include "Stackroot/MediaTypes.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// Holds the sequence and its video's segments; both stay as they were made,
// so render threads and the work queue read them without a lock.
class SequenceVideoSegments final : public JQ::IVideoSegments, public YW::IRenderableCutlistProvider {
 public:
  // If the query gives nothing, inner_ stays null and construction still succeeds; the lack shows
  // only when a forwarding call is made.
  explicit SequenceVideoSegments(const KWB::InterfaceRef<JQ::ISequence>& sequence) : sequence_(sequence) {
    const KWB::InterfaceRef<KWB::KWBUnknown> video =
        sequence_->GetRenderableForMediaType(yulcore::utility::Guid(JQ::kMediaType_Video));
    inner_ = KWB::QueryRef<JQ::IVideoSegments>(video.Get(), JQ::kIID_IVideoSegments);
  }

  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The unknown identity is answered with the IVideoSegments face, so asking through either face
    // gives the same pointer.
    if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<JQ::IVideoSegments*>(this);
    } else if (iid == YW::kIID_IRenderableCutlistProvider) {
      *object = static_cast<YW::IRenderableCutlistProvider*>(this);
    } else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }

  yulmediatypes::FieldType GetFieldType() override { return Inner().GetFieldType(); }
  JQ::FrameRect GetBounds() override { return Inner().GetBounds(); }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return Inner().GetPixelAspectRatio(); }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return Inner().GetRenderableCutlist(); }
  void SetRealTimeStatus(const std::vector<JQ::RealTimeSegment>& segments) override {
    Inner().SetRealTimeStatus(segments);
  }

  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override {
    return FromProvider(cutlist, forRender, &YW::IRenderableCutlistProvider::GetCutlist);
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override {
    return FromProvider(cutlist, forRender, &YW::IRenderableCutlistProvider::GetSecondCutlist);
  }

 private:
  ~SequenceVideoSegments() override = default;

  // The getters behind this have no status to return, so missing segments surface as an exception.
  JQ::IVideoSegments& Inner() const {
    if (!inner_) throw KWB::NullInterfaceException();
    return *inner_;
  }
  // Segments that offer no cutlists give none (and -1); nothing is thrown.
  using CutlistCall = std::int32_t (YW::IRenderableCutlistProvider::*)(YW::RenderableCutlistRef&, bool);
  // The member pointer picks the first or second cutlist call, so both share one lookup and one
  // failure path.
  std::int32_t FromProvider(YW::RenderableCutlistRef& cutlist, bool forRender, CutlistCall call) const {
    const auto provider =
        KWB::QueryRef<YW::IRenderableCutlistProvider>(inner_.Get(), YW::kIID_IRenderableCutlistProvider);
    if (!provider) {
      cutlist.Reset();
      return -1;
    }
    return ((*provider).*call)(cutlist, forRender);
  }

  // Starts at zero: the InterfaceRef built in CreateSequenceVideoSegments takes the first
  // reference.
  std::atomic<std::int32_t> count_{0};
  KWB::InterfaceRef<JQ::ISequence> sequence_;
  KWB::InterfaceRef<JQ::IVideoSegments> inner_;
};

}  // namespace

KWB::InterfaceRef<JQ::IVideoSegments> CreateSequenceVideoSegments(
    const KWB::InterfaceRef<JQ::ISequence>& sequence) {
  if (!sequence)
    yulcore::debug::ThrowInputContractViolation("inSequence != NULL", "Src/VideoPlayerProxy", __LINE__);
  return KWB::InterfaceRef<JQ::IVideoSegments>(new SequenceVideoSegments(sequence));
}

}  // namespace QV
