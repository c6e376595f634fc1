#include "framesmith/Src/ClipStreamAccess.h"

#include <utility>

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/PixelFormatMaps.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/Src/ResolvedClips.h"

namespace QV {

KWB::InterfaceRef<KWB::KWBUnknown> GetClipStream(std::int32_t clipID, std::int32_t* sequenceFieldType) {
  const KWB::InterfaceRef<KWB::KWBUnknown> named = GetRefFromCallbackInstanceID(clipID);
  if (!named) return {};
  void* answer = nullptr;
  if (named->QueryInterface(VideoStreamWithSequenceFieldTypeSuiteObject::kClassID, &answer) < 0 || !answer) {
    return {};
  }
  auto object = KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>::Adopt(
      static_cast<VideoStreamWithSequenceFieldTypeSuiteObject*>(
          static_cast<KWB::IWeakReferenceCapable*>(answer)));
  if (sequenceFieldType) *sequenceFieldType = object->mFieldType;
  return object->mStream;
}

ClipAccess::ClipAccess(ClipAccess&& other) noexcept
    : ClipFaces(std::exchange(static_cast<ClipFaces&>(other), {})),
      pinned_(std::exchange(other.pinned_, kNone)),
      keptFacts_(std::exchange(other.keptFacts_, nullptr)),
      keptLent_(std::exchange(other.keptLent_, nullptr)),
      ownStream_(std::move(other.ownStream_)),
      ownSide_(std::move(other.ownSide_)),
      ownSource_(std::move(other.ownSource_)) {}

ClipAccess& ClipAccess::operator=(ClipAccess&& other) noexcept {
  if (this != &other) {
    ClipAccess gone(std::move(*this));
    static_cast<ClipFaces&>(*this) = std::exchange(static_cast<ClipFaces&>(other), {});
    pinned_ = std::exchange(other.pinned_, kNone);
    keptFacts_ = std::exchange(other.keptFacts_, nullptr);
    keptLent_ = std::exchange(other.keptLent_, nullptr);
    ownStream_ = std::move(other.ownStream_);
    ownSide_ = std::move(other.ownSide_);
    ownSource_ = std::move(other.ownSource_);
  }
  return *this;
}

ClipAccess::~ClipAccess() {
  // The source goes first: it was reached through the side.
  ownSource_.Reset();
  if (pinned_ != kNone) ResolvedClips::Instance().Unpin(pinned_);
}

ClipAccess ResolveClip(std::int32_t clipID) {
  ClipAccess access;
  ResolvedClips& resolved = ResolvedClips::Instance();
  if (clipID != 0) {
    access.pinned_ = resolved.Pin(clipID, access.stream, access.side, access.sequenceFieldType,
                                  access.keptLent_, access.source, access.keptFacts_);
  }
  if (access.pinned_ != ClipAccess::kNone) {
    // The pinned entry holds the side for the call, and what a side lends
    // lives as long as the side does: the lent source is alive until the
    // call returns. While the side still lends the source the entry was
    // kept with, the entry's face of it is that source's (a live side never
    // lends two objects at one address).
    if (access.side->LendSource() == access.keptLent_) return access;
    // The side lends another source now: the entry goes, and the clip is
    // resolved and kept again with it.
    resolved.Retire(std::exchange(access.pinned_, ClipAccess::kNone));
    access.keptFacts_ = nullptr;
    access.keptLent_ = nullptr;
    access.stream = {};
    access.side = {};
    access.source = {};
  }
  access.ResolveAgain(clipID);
  return access;
}

void ClipAccess::ResolveAgain(std::int32_t clipID) {
  const std::uint64_t removals = CallbackInstanceIDRemovals();
  const KWB::InterfaceRef<KWB::KWBUnknown> named = GetClipStream(clipID, &sequenceFieldType);
  auto face = QueryStreamFace<JQ::IClipVideoStream>(named.Get(), JQ::kIID_IClipVideoStream);
  auto faceOfSide = QueryAs<JQ::IClipStreamSide>(named.Get(), JQ::kIID_IClipStreamSide);
  stream = face.Get();
  side = faceOfSide.Get();
  if (!faceOfSide) return;
  // Lent by the side, which `faceOfSide` holds until it is kept or handed
  // to this call below.
  KWB::KWBUnknown* const lent = faceOfSide->LendSource();
  auto videoSource = QueryAs<JQ::Deprecated::IVideoSource>(lent, JQ::Deprecated::kIID_IVideoSource);
  source = videoSource.Get();
  if (face) {
    pinned_ = ResolvedClips::Instance().Keep(clipID, face, faceOfSide, sequenceFieldType, lent, videoSource,
                                             removals, keptFacts_);
    if (pinned_ != kNone) keptLent_ = lent;
  }
  // Kept, the pinned entry holds the faces for the call; else the call's
  // own references do.
  if (pinned_ == kNone) {
    ownStream_ = std::move(face);
    ownSide_ = std::move(faceOfSide);
    ownSource_ = std::move(videoSource);
  }
}

ClipFacts ClipAccess::ReadFacts() const {
  ClipFacts facts;
  facts.rates = ReadPulldownRates(*stream, side.Get(), *source);
  facts.pixelAspectRatio = source->GetPixelAspectRatio();
  facts.bounds = source->GetFrameBounds();
  // The first call to read them keeps them in the entry, while the side
  // still lends the source the entry was kept with (a source changed under
  // the call may have answered some); one that finds another call writing
  // them uses its own.
  std::uint8_t unread = KeptClipFacts::kUnread;
  if (keptFacts_ != nullptr && side->LendSource() == keptLent_ &&
      keptFacts_->state.compare_exchange_strong(unread, KeptClipFacts::kReading, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
    keptFacts_->facts = facts;
    keptFacts_->state.store(KeptClipFacts::kRead, std::memory_order_release);
  }
  return facts;
}

std::int32_t ConvertSDKPixelFormatList(const std::uint32_t* formats, std::int32_t count,
                                       std::vector<yulmediatypes::PixelFormat>& out) {
  if (formats == nullptr || count < 1 || count > 49) return CV_SUITE_BAD_ARGUMENT;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!PQ::IsValidSDKPixelFormat(formats[i])) return CV_SUITE_BAD_PIXEL_FORMAT;
    out.push_back(PQ::SDKToJQPixelFormat(formats[i]));
  }
  if (out.back() != yulmediatypes::kPixelFormat_BGRA_4444_8u) return CV_SUITE_BAD_PIXEL_FORMAT;
  return 0;
}

}  // namespace QV
