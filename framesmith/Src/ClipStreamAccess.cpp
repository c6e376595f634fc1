#include "framesmith/Src/ClipStreamAccess.h"

#include <array>
#include <atomic>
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
//
// A call pins the entry of its clip and borrows the entry's faces for its
// length, which costs one atomic exchange on the entry's state and none on
// the stream. A removal of the id (or a resolve that wants the place)
// takes the entry out: no call pins it again, and whoever brings its pins
// to none (the removal itself, or the last call inside) lets its
// references go. So a removed clip is kept past the calls already inside
// it and no further, and none of them is left with a released face. A
// resolve that raced a removal is not kept.
class ResolvedClips {
 public:
  ResolvedClips() { SetCallbackInstanceIDRemovalListener(&ResolvedClips::Heard); }

  static ResolvedClips& Instance() {
    static ResolvedClips* clips = new ResolvedClips();
    return *clips;
  }

  // The entry of `clipID` pinned, with its faces and field order; kNone
  // when no entry holds the clip.
  std::size_t Pin(std::int32_t clipID, BorrowedRef<JQ::IClipVideoStream>& stream,
                  BorrowedRef<JQ::IClipStreamSide>& side, std::int32_t& sequenceFieldType) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      std::uint64_t state = entry.state.load(std::memory_order_relaxed);
      // The id and the taken-out mark share the word with the pins, so a
      // pin only lands on an entry that still holds this clip.
      while (IdOf(state) == clipID && (state & kTakenOut) == 0) {
        if (entry.state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
          stream = entry.stream.Get();
          side = entry.side.Get();
          sequenceFieldType = entry.sequenceFieldType;
          return i;
        }
      }
    }
    return kNone;
  }

  void Unpin(std::size_t index) {
    Entry& entry = entries_[index];
    const std::uint64_t left = entry.state.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The last call inside an entry taken out lets it go.
    if ((left & kTakenOut) != 0 && (left & kPins) == 0) Empty(entry);
  }

  // Keeps `stream` and `side` for `clipID`, pinned once for the caller,
  // unless an id was removed since `removals` was read (the resolve may
  // have read a clip that is gone), the clip is kept already, or every
  // entry has calls inside. The kept entry, or kNone.
  std::size_t Keep(std::int32_t clipID, const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                   const KWB::InterfaceRef<JQ::IClipStreamSide>& side, std::int32_t sequenceFieldType,
                   std::uint64_t removals) {
    Released released;
    std::lock_guard<std::mutex> hold(lock_);
    if (CallbackInstanceIDRemovals() != removals) return kNone;
    for (Entry& entry : entries_) {
      const std::uint64_t state = entry.state.load(std::memory_order_acquire);
      if (IdOf(state) == clipID && (state & kTakenOut) == 0) return kNone;
    }
    for (std::size_t tries = 0; tries < entries_.size(); ++tries) {
      const std::size_t index = next_;
      next_ = (next_ + 1) % entries_.size();
      Entry& entry = entries_[index];
      // An entry without calls inside gives its place up; one taken out
      // with calls still inside is left to them.
      const std::uint64_t state = entry.state.load(std::memory_order_acquire);
      if (state != 0 && (state & (kTakenOut | kPins)) == 0) TakeOut(entry, released[index]);
      if (entry.state.load(std::memory_order_acquire) != 0) continue;
      entry.stream = stream;
      entry.side = side;
      entry.sequenceFieldType = sequenceFieldType;
      entry.state.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(clipID)) << 32) | 1,
                        std::memory_order_release);
      return index;
    }
    return kNone;
  }

  static constexpr std::size_t kNone = ClipAccess::kNone;

 private:
  static constexpr std::uint64_t kTakenOut = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kPins = kTakenOut - 1;

  // `state`: the clip id in the upper 32 bits, kTakenOut, and the calls
  // inside (kPins); 0 for an empty entry. The references are written only
  // while the entry is empty (under the lock) or by whoever empties it.
  struct Entry {
    std::atomic<std::uint64_t> state{0};
    KWB::InterfaceRef<JQ::IClipVideoStream> stream;
    KWB::InterfaceRef<JQ::IClipStreamSide> side;
    std::int32_t sequenceFieldType = -1;
  };
  struct Faces {
    KWB::InterfaceRef<JQ::IClipVideoStream> stream;
    KWB::InterfaceRef<JQ::IClipStreamSide> side;
  };
  // References let go after the lock, so a stream that goes with them may
  // remove ids of its own.
  using Released = std::array<Faces, 4>;

  static std::int32_t IdOf(std::uint64_t state) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state >> 32));
  }

  static void Heard(std::int32_t id) { Instance().Drop(id); }

  void Drop(std::int32_t id) {
    Released released;
    std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::uint64_t state = entries_[i].state.load(std::memory_order_relaxed);
      if (IdOf(state) == id) TakeOut(entries_[i], released[i]);
    }
  }

  // Marks a live entry taken out; without calls inside, it is emptied at
  // once into `released`.
  void TakeOut(Entry& entry, Faces& released) {
    std::uint64_t state = entry.state.load(std::memory_order_relaxed);
    while (state != 0 && (state & kTakenOut) == 0 &&
           !entry.state.compare_exchange_weak(state, state | kTakenOut, std::memory_order_acq_rel,
                                              std::memory_order_relaxed)) {
    }
    if (state == 0 || (state & kTakenOut) != 0) return;  // empty, or taken out before
    if ((state & kPins) != 0) return;                    // the last call inside empties it
    released.stream = std::move(entry.stream);
    released.side = std::move(entry.side);
    entry.state.store(0, std::memory_order_release);
  }

  // Called by the one who brought a taken-out entry's pins to none: nobody
  // else reads or writes the entry until it is empty.
  static void Empty(Entry& entry) {
    Faces released;
    released.stream = std::move(entry.stream);
    released.side = std::move(entry.side);
    entry.state.store(0, std::memory_order_release);
  }

  std::mutex lock_;
  std::array<Entry, 4> entries_;
  std::size_t next_ = 0;
};

}  // namespace

ClipAccess::ClipAccess(ClipAccess&& other) noexcept
    : stream(std::exchange(other.stream, {})),
      side(std::exchange(other.side, {})),
      source(std::move(other.source)),
      sequenceFieldType(other.sequenceFieldType),
      pinned_(std::exchange(other.pinned_, kNone)),
      ownStream_(std::move(other.ownStream_)),
      ownSide_(std::move(other.ownSide_)) {}

ClipAccess& ClipAccess::operator=(ClipAccess&& other) noexcept {
  if (this != &other) {
    ClipAccess gone(std::move(*this));
    stream = std::exchange(other.stream, {});
    side = std::exchange(other.side, {});
    source = std::move(other.source);
    sequenceFieldType = other.sequenceFieldType;
    pinned_ = std::exchange(other.pinned_, kNone);
    ownStream_ = std::move(other.ownStream_);
    ownSide_ = std::move(other.ownSide_);
  }
  return *this;
}

ClipAccess::~ClipAccess() {
  // The source goes first: it was reached through the side.
  source.Reset();
  if (pinned_ != kNone) ResolvedClips::Instance().Unpin(pinned_);
}

ClipAccess ResolveClip(std::int32_t clipID) {
  ClipAccess access;
  ResolvedClips& resolved = ResolvedClips::Instance();
  if (clipID != 0) {
    access.pinned_ = resolved.Pin(clipID, access.stream, access.side, access.sequenceFieldType);
  }
  if (access.pinned_ == ClipAccess::kNone) {
    const std::uint64_t removals = CallbackInstanceIDRemovals();
    const KWB::InterfaceRef<KWB::KWBUnknown> stream = GetClipStream(clipID, &access.sequenceFieldType);
    auto face = QueryStreamFace<JQ::IClipVideoStream>(stream.Get(), JQ::kIID_IClipVideoStream);
    auto side = QueryAs<JQ::IClipStreamSide>(stream.Get(), JQ::kIID_IClipStreamSide);
    access.stream = face.Get();
    access.side = side.Get();
    if (face && side) access.pinned_ = resolved.Keep(clipID, face, side, access.sequenceFieldType, removals);
    // Kept, the pinned entry holds the faces for the call; else the call's
    // own references do.
    if (access.pinned_ == ClipAccess::kNone) {
      access.ownStream_ = std::move(face);
      access.ownSide_ = std::move(side);
    }
  }
  if (access.side) {
    // The side stays alive for the call (see above); the source it answers
    // is held by a reference of the call's own, as the stream may change
    // its source meanwhile.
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
