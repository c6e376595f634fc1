#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/VideoSource.h"
#include "framesmith/Inc/RenderSDK.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/Pulldown.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// A face borrowed from whoever holds it alive, used as a counted reference
// is (using an empty one throws KWB::NullInterfaceException) but adding
// and releasing no reference.
template <class T>
class BorrowedRef {
 public:
  BorrowedRef() = default;
  BorrowedRef(T* object) : object_(object) {}

  T* Get() const { return object_; }
  T* operator->() const {
    if (object_ == nullptr) throw KWB::NullInterfaceException();
    return object_;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// What a clip's frame calls ask of its stream, its side and the side's
// source besides the frames: the stream's and the media's rates, whether
// the stream takes 2:3 pulldown out (and then the source's rate and
// cadence), the source's pixel aspect ratio and frame bounds. They are
// format facts of the source the side lends (a stream is shown at what its
// source says, its interpretation fixed when it was made), so they hold
// while the side lends that source; what may change with it (the pending
// check, the render context, the frame format for a time) is asked on
// every call.
struct PulldownRates {
  yulmediatypes::FrameRate stream = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FrameRate media = yulmediatypes::kFrameRate_Zero;
  bool removesPulldown = false;
  // Read only for a stream that removes pulldown.
  yulmediatypes::FrameRate source = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::PulldownCadence cadence = yulmediatypes::kPulldownCadence_None;
};
struct ClipFacts {
  PulldownRates rates;
  yulmediatypes::PixelAspectRatio pixelAspectRatio;
  JQ::FrameRect bounds;
};

// The facts of a resolved clip's entry, read by the first call that asks
// for them: `state` is kUnread, kReading while that call writes them, then
// kRead (with release order, so whoever reads kRead may read the facts).
struct KeptClipFacts {
  static constexpr std::uint8_t kUnread = 0, kReading = 1, kRead = 2;
  std::atomic<std::uint8_t> state{kUnread};
  ClipFacts facts;
};

// What a call reaches of a resolved clip: the clip's stream, its media
// side, the side's video source and the field order the sequence asked of
// the clip. Any of them may be empty. The faces are borrowed from whoever
// resolved the clip for the call.
struct ClipFaces {
  BorrowedRef<JQ::IClipVideoStream> stream;
  BorrowedRef<JQ::IClipStreamSide> side;
  BorrowedRef<JQ::Deprecated::IVideoSource> source;
  std::int32_t sequenceFieldType = -1;
};

// A clip id of the plug-in suites resolved for one call.
//
// All three faces are borrowed, valid while this object lives and no
// longer: they come from an entry of the resolved clips that this object
// holds pinned (a removal of the id takes the entry out, and the last call
// inside lets its references go), or from references of its own where the
// clip could not be kept or its source changed. Move only; keep it on the
// stack of one call, and take a counted reference of anything kept longer.
// Used inside this library only, so its calls go straight to it.
struct __attribute__((visibility("hidden"))) ClipAccess : ClipFaces {
  ClipAccess() = default;
  ClipAccess(ClipAccess&& other) noexcept;
  ClipAccess& operator=(ClipAccess&& other) noexcept;
  ~ClipAccess();

  // The clip's facts, for a clip with a stream, a side and a source: those
  // its entry keeps, else read now into `read` (and kept in the entry when
  // it has none yet). Valid while this object and `read` live.
  const ClipFacts& Facts(ClipFacts& read) const {
    if (keptFacts_ != nullptr && keptFacts_->state.load(std::memory_order_acquire) == KeptClipFacts::kRead) {
      return keptFacts_->facts;
    }
    read = ReadFacts();
    return read;
  }

  // No entry pinned.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  friend ClipAccess ResolveClip(std::int32_t clipID);
  // The clip resolved through its id, and kept when it can be.
  [[gnu::noinline]] void ResolveAgain(std::int32_t clipID);
  [[gnu::noinline]] ClipFacts ReadFacts() const;
  // The resolved clip's entry this call holds pinned, or kNone.
  std::size_t pinned_ = kNone;
  // The pinned entry's facts, or null, and the source the side lent when
  // the entry was kept.
  KeptClipFacts* keptFacts_ = nullptr;
  KWB::KWBUnknown* keptLent_ = nullptr;
  // What a clip that is not kept is held by.
  KWB::InterfaceRef<JQ::IClipVideoStream> ownStream_;
  KWB::InterfaceRef<JQ::IClipStreamSide> ownSide_;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> ownSource_;
};

// Two faces of a clip's stream share one interface id ({7F8451CE-...}): a
// stream that shows a sequence answers it as JQ::IVideoStreamFormat, a
// clip of media as JQ::IClipVideoStream. The answer is taken as `T` only
// when the object really is one, so a clip id of the one kind handed to a
// caller of the other names no stream instead of being called through the
// wrong table.
template <class T>
KWB::InterfaceRef<T> QueryStreamFace(KWB::KWBUnknown* stream, const com::GUID& iid) {
  if (stream == nullptr) return {};
  void* answer = nullptr;
  if (stream->QueryInterface(iid, &answer) < 0 || answer == nullptr) return {};
  auto* unknown = static_cast<KWB::KWBUnknown*>(answer);
  T* face = dynamic_cast<T*>(unknown);
  if (face == nullptr) {
    unknown->Release();
    return {};
  }
  return KWB::InterfaceRef<T>::Adopt(face);
}

// The stream a clip id names (through its suite object), with the
// sequence's field order; empty for an id that names none.
KWB::InterfaceRef<KWB::KWBUnknown> GetClipStream(std::int32_t clipID,
                                                 std::int32_t* sequenceFieldType = nullptr);
// The stream, its side and the side's video source.
[[gnu::visibility("hidden")]] ClipAccess ResolveClip(std::int32_t clipID);

// A plug-in's list of formats appended to `out`: CV_SUITE_BAD_ARGUMENT for
// fewer than 1 or more than 49; CV_SUITE_BAD_PIXEL_FORMAT for a format the
// kit does not know or a list that does not end in 8-bit BGRA (the format
// every source can give).
std::int32_t ConvertSDKPixelFormatList(const std::uint32_t* formats, std::int32_t count,
                                       std::vector<yulmediatypes::PixelFormat>& out);

// A plug-in's time: 0x80000001 for a null pointer.
inline std::int32_t ConvertSDKTime(const std::int64_t* time, yulmediatypes::TickTime& out) {
  if (time == nullptr) return CV_SUITE_BAD_ARGUMENT;
  out = *time;
  return 0;
}

// A clip time on the frames of the clip's source: re-timed where the
// stream's rate is not its media's, and for a stream that removes 2:3
// pulldown the video frame that carries the film frame; `split` when the
// film frame's other field lies in the video frame before (at `earlier`).
// Throws KWB::NullInterfaceException without the stream's media side.
struct PulldownTime {
  yulmediatypes::TickTime mapped = 0;
  yulmediatypes::TickTime earlier = 0;
  bool split = false;
};
// What MapPulldownTime reads of the stream, its side and the source.
inline PulldownRates ReadPulldownRates(JQ::IClipVideoStream& stream, JQ::IClipStreamSide* side,
                                       JQ::Deprecated::IVideoSource& source) {
  if (!side) throw KWB::NullInterfaceException();
  PulldownRates rates;
  rates.stream = stream.GetFrameRate();
  rates.media = side->GetMediaFrameRate();
  rates.removesPulldown = stream.RemovesPulldown();
  if (rates.removesPulldown) {
    rates.source = source.GetFrameRate();
    rates.cadence = source.GetPulldownCadence();
  }
  return rates;
}
// Inline: it runs on every frame a plug-in asks for.
inline PulldownTime MapPulldownTime(const PulldownRates& rates, yulmediatypes::TickTime time) {
  PulldownTime result;
  if (rates.stream != rates.media) {
    time = static_cast<yulmediatypes::TickTime>(yulmediatypes::ToFrame32(time, rates.stream)) *
           rates.media.GetTicksPerFrame();
  }
  result.mapped = time;
  if (rates.removesPulldown) {
    result.mapped =
        yulmediatypes::MapPulldownFrameTo2997Frame(time, rates.source, rates.cadence, &result.split);
    result.earlier = result.mapped - rates.source.GetTicksPerFrame();
  }
  return result;
}
inline PulldownTime MapPulldownTime(JQ::IClipVideoStream& stream, JQ::IClipStreamSide* side,
                                    JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time) {
  return MapPulldownTime(ReadPulldownRates(stream, side, source), time);
}

}  // namespace QV
