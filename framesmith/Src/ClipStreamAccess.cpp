#include "framesmith/Src/ClipStreamAccess.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/PixelFormatMaps.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"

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

constexpr std::size_t kEntries = 8;

// What each thread that calls the suites has inside the resolved clips: per
// entry, the calls of this thread inside it. Only the thread writes its
// counts; whoever wants to let an entry go reads every thread's.
struct ThreadCalls {
  std::array<std::atomic<std::uint32_t>, kEntries> inside{};
};

// A full memory fence. ThreadSanitizer follows no fences, so under it the
// fence is a read-modify-write of one shared word instead, which orders as
// much and which it follows.
void FullFence() {
#if defined(__SANITIZE_THREAD__)
  static std::atomic<std::uint32_t> word{0};
  word.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// A fence whose cost falls on the rare side. The frequent side (a call
// entering or leaving an entry) only keeps the compiler from moving its
// own loads and stores; the rare side (letting an entry go) asks the
// kernel for a full memory barrier on every processor running a thread of
// the process, which orders what each such thread did before against what
// it does after. Where the kernel offers no such barrier, both sides take
// a full fence of their own.
class AsymmetricFence {
 public:
  AsymmetricFence() {
    const long offered = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    expedited_ = offered > 0 && (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                 syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  }
  void Light() const {
    if (expedited_) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      FullFence();
    }
  }
  void Heavy() const {
    FullFence();
    if (expedited_) syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    FullFence();
  }

 private:
  bool expedited_ = false;
};

// The stream faces and field order of the clips resolved last, with the
// video source face of the source the side lent when the clip was kept. A
// suite object's stream and field order are set before its id is issued,
// so an id's faces stay what they were until the id is removed. The side's
// source may change (media coming in): every call asks the side to lend it
// again, which costs no reference, and uses the kept face only while the
// side still lends that source; otherwise the entry is taken out and the
// clip kept again with its new source.
//
// A call enters the entry of its clip and borrows the entry's faces for its
// length. Entering costs the calling thread a count of its own and no
// atomic read-modify-write: the thread raises its count for the entry, then
// checks that the entry still holds its clip and is not taken out. Taking an
// entry out (a removal of the id, a resolve that wants the place, a source
// change) marks it, and letting its references go waits for a heavy fence
// after the mark: any call that checked the entry before the mark had
// raised its count visibly by then, and any call after it sees the mark and
// leaves. A removal lets its entries go at once when no thread is inside
// them; otherwise the last call to leave does. So a removed clip is kept
// past the calls already inside it and no further, and none of them is left
// with a released face. A resolve that raced a removal is not kept.
//
// Entries taken out for their place or for a source change are let go by
// the next settling (a removal, or every kMissesPerSettle resolves that
// found no free entry), so that a plug-in reading more clips than there are
// entries pays the heavy fence once in that many calls, not on each one;
// their clips are still registered and hold the same faces meanwhile.
class ResolvedClips {
 public:
  ResolvedClips() { SetCallbackInstanceIDRemovalListener(&ResolvedClips::Heard); }

  [[gnu::always_inline]] static ResolvedClips& Instance() {
    static ResolvedClips* clips = new ResolvedClips();
    return *clips;
  }

  // Enters the entry of `clipID` and reads its faces, field order, facts
  // and the source the side lent when it was kept; kNone when no entry
  // holds the clip.
  std::size_t Pin(std::int32_t clipID, BorrowedRef<JQ::IClipVideoStream>& stream,
                  BorrowedRef<JQ::IClipStreamSide>& side, std::int32_t& sequenceFieldType,
                  KWB::KWBUnknown*& lentSource, BorrowedRef<JQ::Deprecated::IVideoSource>& source,
                  KeptClipFacts*& facts) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (!Holds(entry.state.load(std::memory_order_relaxed), clipID)) continue;
      std::atomic<std::uint32_t>& inside = Mine().inside[i];
      inside.store(inside.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      fence_.Light();
      // The id shares the word with the mark, so an entry that still holds
      // this clip untaken after the count went up cannot be let go before
      // the count comes down again.
      if (Holds(entry.state.load(std::memory_order_acquire), clipID)) {
        stream = entry.stream.Get();
        side = entry.side.Get();
        sequenceFieldType = entry.sequenceFieldType;
        lentSource = entry.lentSource;
        source = entry.source.Get();
        facts = &entry.facts;
        return i;
      }
      Unpin(i);
    }
    return kNone;
  }

  // Enters the entry of `clipID` for a KeptClip: only one kept with a
  // video source, whose side still lends that source and whose facts are
  // read. kNone, and nothing entered, otherwise.
  std::size_t EnterKept(std::int32_t clipID, ClipFaces& faces, const ClipFacts*& facts) {
    KWB::KWBUnknown* lent = nullptr;
    KeptClipFacts* kept = nullptr;
    const std::size_t index =
        Pin(clipID, faces.stream, faces.side, faces.sequenceFieldType, lent, faces.source, kept);
    if (index == kNone) return kNone;
    // Left again when anything below throws.
    struct Leaving {
      ResolvedClips& clips;
      std::size_t index;
      ~Leaving() {
        if (index != kNone) clips.Unpin(index);
      }
    } leaving{*this, index};
    if (!faces.source || kept->state.load(std::memory_order_acquire) != KeptClipFacts::kRead) return kNone;
    // The pinned entry holds the side, and what it lends lives as long as
    // it does (see ResolveClip).
    if (faces.side->LendSource() != lent) return kNone;
    facts = &kept->facts;
    leaving.index = kNone;
    return index;
  }

  void Unpin(std::size_t index) {
    std::atomic<std::uint32_t>& inside = Mine().inside[index];
    inside.store(inside.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    fence_.Light();
    if ((entries_[index].state.load(std::memory_order_relaxed) & kTakenOut) != 0) LeaveTakenOut(index);
  }

  [[gnu::noinline]] void LeaveTakenOut(std::size_t index) {
    Entry& entry = entries_[index];
    // Taken out while this call was inside: the last call to leave lets it
    // go, once the remover's heavy fence is behind the mark. With a fence
    // here and one between the remover's settled mark and its own look at
    // the counts, at least one of the two sees the other.
    FullFence();
    const std::uint64_t state = entry.state.load(std::memory_order_acquire);
    if ((state & (kTakenOut | kSettled | kClaimed)) != (kTakenOut | kSettled)) return;
    if (AnyInside(index)) return;
    Faces released;
    if (Claim(entry, state)) MoveOut(entry, released);
  }

  // Keeps `stream`, `side` and the face `source` of the source the side
  // lent (`lentSource`) for `clipID`, entered once for the caller, unless
  // an id was removed since `removals` was read (the resolve may have read
  // a clip that is gone), the clip is kept already, or no entry is free.
  // The kept entry, or kNone.
  std::size_t Keep(std::int32_t clipID, const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                   const KWB::InterfaceRef<JQ::IClipStreamSide>& side, std::int32_t sequenceFieldType,
                   KWB::KWBUnknown* lentSource, const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                   std::uint64_t removals, KeptClipFacts*& facts) {
    Released released;
    std::lock_guard<std::mutex> hold(lock_);
    if (CallbackInstanceIDRemovals() != removals) return kNone;
    for (Entry& entry : entries_) {
      if (Holds(entry.state.load(std::memory_order_acquire), clipID)) return kNone;
    }
    std::size_t index = FreeEntry();
    if (index == kNone && ++misses_ >= kMissesPerSettle) {
      misses_ = 0;
      // The entry after the one taken out last gives its place up.
      next_ = (next_ + 1) % entries_.size();
      TakeOut(entries_[next_]);
      Settle(released);
      index = FreeEntry();
    }
    if (index == kNone) return kNone;
    Entry& entry = entries_[index];
    entry.stream = stream;
    entry.side = side;
    entry.sequenceFieldType = sequenceFieldType;
    entry.lentSource = lentSource;
    entry.source = source;
    entry.facts.state.store(KeptClipFacts::kUnread, std::memory_order_relaxed);
    // The caller is inside before anyone can see the clip here.
    std::atomic<std::uint32_t>& inside = Mine().inside[index];
    inside.store(inside.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    entry.state.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(clipID)) << 32,
                      std::memory_order_release);
    facts = &entry.facts;
    return index;
  }

  // Takes out the entry the caller is inside, whose side lends another
  // source now, and leaves it.
  void Retire(std::size_t index) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      TakeOut(entries_[index]);
    }
    Unpin(index);
  }

  static constexpr std::size_t kNone = ClipAccess::kNone;

 private:
  static constexpr std::uint64_t kTakenOut = std::uint64_t{1} << 31;
  // Taken out, with a heavy fence behind the mark.
  static constexpr std::uint64_t kSettled = std::uint64_t{1} << 30;
  // Being emptied by whoever claimed it.
  static constexpr std::uint64_t kClaimed = std::uint64_t{1} << 29;
  static constexpr std::uint32_t kMissesPerSettle = 16;

  // `state`: the clip id in the upper 32 bits and the three marks; 0 for an
  // empty entry. The references are written only while the entry is empty
  // (under the lock) or by whoever claimed it. `lentSource` is only
  // compared, never called: it is what the side lent, and `source` its
  // video source face, counted. `facts` start unread with the entry and
  // are written once, by a call inside it (ClipAccess::ReadFacts); an entry
  // whose side lends another source is taken out, so they are never those
  // of another source.
  struct Entry {
    std::atomic<std::uint64_t> state{0};
    KWB::InterfaceRef<JQ::IClipVideoStream> stream;
    KWB::InterfaceRef<JQ::IClipStreamSide> side;
    std::int32_t sequenceFieldType = -1;
    KWB::KWBUnknown* lentSource = nullptr;
    KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
    KeptClipFacts facts;
  };
  // Let go in reverse order: the source face before the side that lent
  // its source.
  struct Faces {
    KWB::InterfaceRef<JQ::IClipVideoStream> stream;
    KWB::InterfaceRef<JQ::IClipStreamSide> side;
    KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source;
  };
  // References let go after the lock, so a stream that goes with them may
  // remove ids of its own.
  using Released = std::array<Faces, kEntries>;

  static std::int32_t IdOf(std::uint64_t state) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state >> 32));
  }
  static bool Holds(std::uint64_t state, std::int32_t clipID) {
    return state != 0 && IdOf(state) == clipID && (state & kTakenOut) == 0;
  }

  // This thread's counts, made on its first call and let go when it ends.
  ThreadCalls& Mine() {
    ThreadCalls* calls = tMine;
    return calls != nullptr ? *calls : Enlist();
  }
  [[gnu::noinline]] ThreadCalls& Enlist() {
    struct Leaver {
      ~Leaver() {
        if (tMine == nullptr) return;
        Instance().Unlist(tMine);
        tMine = nullptr;
      }
    };
    thread_local Leaver leaver;
    auto* calls = new ThreadCalls;
    {
      std::lock_guard<std::mutex> hold(threadsLock_);
      threads_.push_back(calls);
    }
    tMine = calls;
    return *calls;
  }
  void Unlist(ThreadCalls* calls) {
    {
      std::lock_guard<std::mutex> hold(threadsLock_);
      threads_.erase(std::find(threads_.begin(), threads_.end(), calls));
    }
    delete calls;
  }
  bool AnyInside(std::size_t index) {
    std::lock_guard<std::mutex> hold(threadsLock_);
    for (const ThreadCalls* calls : threads_) {
      if (calls->inside[index].load(std::memory_order_acquire) != 0) return true;
    }
    return false;
  }

  std::size_t FreeEntry() const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].state.load(std::memory_order_acquire) == 0) return i;
    }
    return kNone;
  }

  static void Heard(std::int32_t id) { Instance().Drop(id); }

  void Drop(std::int32_t id) {
    Released released;
    std::lock_guard<std::mutex> hold(lock_);
    bool pending = false;
    for (Entry& entry : entries_) {
      const std::uint64_t state = entry.state.load(std::memory_order_relaxed);
      if (state != 0 && IdOf(state) == id) TakeOut(entry);
      pending = pending || (entry.state.load(std::memory_order_relaxed) & kTakenOut) != 0;
    }
    if (pending) Settle(released);
  }

  // Marks a live entry taken out (under the lock).
  static void TakeOut(Entry& entry) {
    std::uint64_t state = entry.state.load(std::memory_order_relaxed);
    if (state != 0 && (state & kTakenOut) == 0) entry.state.fetch_or(kTakenOut, std::memory_order_acq_rel);
  }

  // Puts a heavy fence behind every mark and lets each entry taken out go
  // into `released` when no call is inside it; the last call to leave lets
  // the others go (under the lock).
  void Settle(Released& released) {
    fence_.Heavy();
    for (Entry& entry : entries_) {
      const std::uint64_t state = entry.state.load(std::memory_order_relaxed);
      if ((state & (kTakenOut | kSettled)) == kTakenOut) {
        entry.state.fetch_or(kSettled, std::memory_order_acq_rel);
      }
    }
    FullFence();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      const std::uint64_t state = entry.state.load(std::memory_order_acquire);
      if ((state & (kTakenOut | kSettled | kClaimed)) != (kTakenOut | kSettled)) continue;
      if (!AnyInside(i) && Claim(entry, state)) MoveOut(entry, released[i]);
    }
  }

  static bool Claim(Entry& entry, std::uint64_t state) {
    return entry.state.compare_exchange_strong(state, state | kClaimed, std::memory_order_acq_rel,
                                               std::memory_order_relaxed);
  }

  // By whoever claimed the entry: nobody else reads or writes it until it
  // is empty.
  static void MoveOut(Entry& entry, Faces& released) {
    released.stream = std::move(entry.stream);
    released.side = std::move(entry.side);
    released.source = std::move(entry.source);
    entry.lentSource = nullptr;
    entry.facts.state.store(KeptClipFacts::kUnread, std::memory_order_relaxed);
    entry.state.store(0, std::memory_order_release);
  }

  static thread_local ThreadCalls* tMine;

  const AsymmetricFence fence_;
  std::mutex lock_;
  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
  std::uint32_t misses_ = 0;
  std::mutex threadsLock_;
  std::vector<ThreadCalls*> threads_;
};

thread_local ThreadCalls* ResolvedClips::tMine __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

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

std::size_t KeptClip::Enter(std::int32_t clipID, ClipFaces& faces, const ClipFacts*& facts) {
  const std::size_t entry = ResolvedClips::Instance().EnterKept(clipID, faces, facts);
  // Nothing of an entry left behind stays in reach.
  if (entry == ClipAccess::kNone) faces = {};
  return entry;
}

void KeptClip::Leave(std::size_t entry) { ResolvedClips::Instance().Unpin(entry); }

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
