#include "framesmith/Src/ClipStreamAccess.h"

#include <array>
#include <mutex>
#include <utility>

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/PixelFormatMaps.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "yulmediatypes/Pulldown.h"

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

namespace {

// The stream faces and field order of the clips resolved last. A suite
// object's stream and field order are set before its id is issued, so an
// id's faces stay what they were until the id is removed; the side's
// source may change (media coming in), so it is asked for on every call.
// An entry leaves when its id is removed, so it keeps no released clip
// alive, and a resolve that raced a removal is not kept.
class ResolvedClips {
 public:
  ResolvedClips() { SetCallbackInstanceIDRemovalListener(&ResolvedClips::Heard); }

  static ResolvedClips& Instance() {
    static ResolvedClips* clips = new ResolvedClips();
    return *clips;
  }

  bool Find(std::int32_t clipID, ClipAccess& access) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const Entry& entry : entries_) {
      if (entry.id != clipID) continue;
      access.stream = entry.stream;
      access.side = entry.side;
      access.sequenceFieldType = entry.sequenceFieldType;
      return true;
    }
    return false;
  }

  // Keeps `access` for `clipID` unless an id was removed since `removals`
  // was read (the resolve may have read a clip that is gone).
  void Keep(std::int32_t clipID, const ClipAccess& access, std::uint64_t removals) {
    Entry dropped;
    std::lock_guard<std::mutex> hold(lock_);
    if (CallbackInstanceIDRemovals() != removals) return;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    dropped = std::move(entry);
    entry.id = clipID;
    entry.stream = access.stream;
    entry.side = access.side;
    entry.sequenceFieldType = access.sequenceFieldType;
  }

 private:
  struct Entry {
    std::int32_t id = 0;
    KWB::InterfaceRef<JQ::IClipVideoStream> stream;
    KWB::InterfaceRef<JQ::IClipStreamSide> side;
    std::int32_t sequenceFieldType = -1;
  };

  static void Heard(std::int32_t id) { Instance().Drop(id); }

  void Drop(std::int32_t id) {
    // Released after the lock, so a stream that goes with them may remove
    // ids of its own.
    std::array<Entry, 4> dropped;
    std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].id == id) dropped[i] = std::exchange(entries_[i], Entry{});
    }
  }

  std::mutex lock_;
  std::array<Entry, 4> entries_;
  std::size_t next_ = 0;
};

}  // namespace

ClipAccess ResolveClip(std::int32_t clipID) {
  ClipAccess access;
  ResolvedClips& resolved = ResolvedClips::Instance();
  if (clipID == 0 || !resolved.Find(clipID, access)) {
    const std::uint64_t removals = CallbackInstanceIDRemovals();
    const KWB::InterfaceRef<KWB::KWBUnknown> stream = GetClipStream(clipID, &access.sequenceFieldType);
    access.stream = QueryStreamFace<JQ::IClipVideoStream>(stream.Get(), JQ::kIID_IClipVideoStream);
    access.side = QueryAs<JQ::IClipStreamSide>(stream.Get(), JQ::kIID_IClipStreamSide);
    if (access.stream && access.side) resolved.Keep(clipID, access, removals);
  }
  if (access.side) {
    const KWB::InterfaceRef<KWB::KWBUnknown> source = access.side->GetSource();
    access.source = QueryAs<JQ::Deprecated::IVideoSource>(source.Get(), JQ::Deprecated::kIID_IVideoSource);
  }
  return access;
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

std::int32_t ConvertSDKTime(const std::int64_t* time, yulmediatypes::TickTime& out) {
  if (time == nullptr) return CV_SUITE_BAD_ARGUMENT;
  out = *time;
  return 0;
}

PulldownTime MapPulldownTime(JQ::IClipVideoStream& stream, JQ::IClipStreamSide* side,
                             JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time) {
  PulldownTime result;
  if (!side) throw KWB::NullInterfaceException();
  const yulmediatypes::FrameRate own = stream.GetFrameRate();
  const yulmediatypes::FrameRate media = side->GetMediaFrameRate();
  if (own != media) {
    time =
        static_cast<yulmediatypes::TickTime>(yulmediatypes::ToFrame32(time, own)) * media.GetTicksPerFrame();
  }
  result.mapped = time;
  if (stream.RemovesPulldown()) {
    const yulmediatypes::FrameRate sourceRate = source.GetFrameRate();
    result.mapped = yulmediatypes::MapPulldownFrameTo2997Frame(time, sourceRate, source.GetPulldownCadence(),
                                                               &result.split);
    result.earlier = result.mapped - sourceRate.GetTicksPerFrame();
  }
  return result;
}

}  // namespace QV
