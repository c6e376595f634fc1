/*
 * Presents a master clip's video as a cutlist of at most one segment, spanning the media's whole
 * duration and showing a compositor whose single input is the clip's node. Create does all the
 * work: it walks from the master clip to the media's stream, copies the format facts and builds
 * the cutlist once. The getters then hand out that same finished cutlist.
 */
#include "framesmith/Inc/ClipVideoSegments.h"

#include "Stackroot/ProjectModel.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/ClipNodeAssembly.h"
#include "framesmith/Inc/MutableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"

namespace QV {

std::int32_t ClipVideoSegments::Create(KWB::InterfaceRef<JQ::IVideoSegments>& out,
                                       const KWB::InterfaceRef<JQ::IMasterClip>& masterClip) {
  // Cleared before the checks, so each -1 below leaves the caller with an empty reference.
  out.Reset();
  if (!masterClip) return -1;
  const JQ::Ref<JQ::IClip> clip = masterClip->GetClip(yulcore::utility::Guid(JQ::kMediaType_Video), 0);
  if (!clip) return -1;
  const auto item =
      JQ::QueryRef<JQ::IMediaSourceItem>(clip->GetSourceItem().Get(), JQ::kIID_IMediaSourceItem);
  const JQ::Ref<JQ::Deprecated::IMedia> media = item ? item->GetMedia() : JQ::Ref<JQ::Deprecated::IMedia>();
  const KWB::InterfaceRef<KWB::KWBUnknown> stream =
      media ? media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video))
            : KWB::InterfaceRef<KWB::KWBUnknown>();
  // One stream object must answer both faces: the first gives the picture format, the second the
  // duration.
  const auto source = QueryAs<JQ::Deprecated::IVideoSource>(stream.Get(), JQ::Deprecated::kIID_IVideoSource);
  const auto timing = QueryAs<YW::ISource>(stream.Get(), YW::kIID_ISource);
  if (!source || !timing) return -1;

  KWB::InterfaceRef<ClipVideoSegments> self(new ClipVideoSegments);
  self->mBounds = source->GetFrameBounds();
  self->mAspect = source->GetPixelAspectRatio();
  self->mFieldType = source->GetFieldType();
  self->mFrameRate = source->GetFrameRate();
  self->mDuration = timing->GetDuration();

  YW::RenderableNodeRef node;
  CreateClipNode(node, clip, 0);
  KWB::InterfaceRef<RenderableNodeCompositorImpl> compositor;
  RenderableNodeCompositorImpl::Create(compositor);
  compositor->AddInput(0, node);
  compositor->Finalize();
  MutableCutlistRef cutlist;
  CreateMutableCutlist(cutlist);
  // A duration of zero or less adds no segment; the cutlist is still finalized, empty, and the
  // call succeeds.
  if (self->mDuration > 0)
    cutlist->AddSegment(0, self->mDuration, 0, YW::RenderableNodeRef(compositor.Get()));
  cutlist->Finalize();
  self->mCutlist = AsCutlist(cutlist);
  out = KWB::InterfaceRef<JQ::IVideoSegments>(static_cast<JQ::IVideoSegments*>(self.Get()));
  return 0;
}

std::int32_t ClipVideoSegments::Release() {
  // The count is kept in a local because no member may be read after the delete.
  const std::int32_t left = --mReferences;
  if (left == 0) delete this;
  return left;
}

std::int32_t ClipVideoSegments::QueryInterface(const com::GUID& iid, void** object) {
  // Both ids give the IVideoSegments pointer, since the object has two interface bases and its
  // identity must be one address.
  if (iid == KWB::kIID_KWBUnknown || iid == JQ::kIID_IVideoSegments) {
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

std::int32_t ClipVideoSegments::GetCutlist(YW::RenderableCutlistRef& cutlist, bool) {
  cutlist = mCutlist;
  return 0;
}

// The same cutlist as GetCutlist gives; neither looks at the flag.
std::int32_t ClipVideoSegments::GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) {
  cutlist = mCutlist;
  return 0;
}

}  // namespace QV
