#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "framesmith/Src/AsymmetricFence.h"
#include "framesmith/Src/ClipStreamAccess.h"

namespace QV {

inline constexpr std::size_t kResolvedClipEntries = 8;

// What each thread that calls the suites has inside the resolved clips: per
// entry, the calls of this thread inside it. Only the thread writes its
// counts; whoever wants to let an entry go reads every thread's.
struct ThreadCalls {
  std::array<std::atomic<std::uint32_t>, kResolvedClipEntries> inside{};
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
//
// Entering and leaving an entry are inline, so that the frame calls pay no
// call for them; keeping, taking out and letting go are in
// ResolvedClips.cpp.
class __attribute__((visibility("hidden"))) ResolvedClips {
 public:
  ResolvedClips();

  [[gnu::always_inline]] static ResolvedClips& Instance() {
    static ResolvedClips* clips = new ResolvedClips();
    return *clips;
  }

  // Enters the entry of `clipID`, raising this thread's count for it
  // (`inside`); kNone when no entry holds the clip.
  [[gnu::always_inline]] std::size_t Enter(std::int32_t clipID, std::atomic<std::uint32_t>*& inside) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      if (!Holds(entry.state.load(std::memory_order_relaxed), clipID)) continue;
      inside = &Mine().inside[i];
      inside->store(inside->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      fence_.Light();
      // The id shares the word with the mark, so an entry that still holds
      // this clip untaken after the count went up cannot be let go before
      // the count comes down again.
      if (Holds(entry.state.load(std::memory_order_acquire), clipID)) return i;
      Leave(i, *inside);
    }
    return kNone;
  }

  // Leaves the entry `index`, which this thread entered with its count
  // `inside`.
  [[gnu::always_inline]] void Leave(std::size_t index, std::atomic<std::uint32_t>& inside) {
    inside.store(inside.load(std::memory_order_relaxed) - 1, std::memory_order_release);
    fence_.Light();
    if ((entries_[index].state.load(std::memory_order_relaxed) & kTakenOut) != 0) LeaveTakenOut(index);
  }

  // Enters the entry of `clipID` and reads its faces, field order, facts
  // and the source the side lent when it was kept; kNone when no entry
  // holds the clip.
  [[gnu::always_inline]] std::size_t Pin(std::int32_t clipID, BorrowedRef<JQ::IClipVideoStream>& stream,
                                         BorrowedRef<JQ::IClipStreamSide>& side,
                                         std::int32_t& sequenceFieldType, KWB::KWBUnknown*& lentSource,
                                         BorrowedRef<JQ::Deprecated::IVideoSource>& source,
                                         KeptClipFacts*& facts) {
    std::atomic<std::uint32_t>* inside = nullptr;
    const std::size_t index = Enter(clipID, inside);
    if (index == kNone) return kNone;
    Entry& entry = entries_[index];
    stream = entry.stream.Get();
    side = entry.side.Get();
    sequenceFieldType = entry.sequenceFieldType;
    lentSource = entry.lentSource;
    source = entry.source.Get();
    facts = &entry.facts;
    return index;
  }

  void Unpin(std::size_t index) { Leave(index, Mine().inside[index]); }

  // Enters the entry of `clipID` for a KeptClip: only one kept with a
  // video source, whose side still lends that source and whose facts are
  // read. kNone, and nothing entered, otherwise.
  [[gnu::always_inline]] std::size_t EnterKept(std::int32_t clipID, ClipFaces& faces, const ClipFacts*& facts,
                                               std::atomic<std::uint32_t>*& inside) {
    const std::size_t index = Enter(clipID, inside);
    if (index == kNone) return kNone;
    // Left again when anything below throws.
    struct Leaving {
      ResolvedClips& clips;
      std::size_t index;
      std::atomic<std::uint32_t>& inside;
      ~Leaving() {
        if (index != kNone) clips.Leave(index, inside);
      }
    } leaving{*this, index, *inside};
    const Entry& entry = entries_[index];
    if (!entry.source || entry.facts.state.load(std::memory_order_acquire) != KeptClipFacts::kRead) {
      return kNone;
    }
    // The entry holds the side, and what it lends lives as long as it does
    // (see ResolveClip).
    if (entry.side->LendSource() != entry.lentSource) return kNone;
    faces.stream = entry.stream.Get();
    faces.side = entry.side.Get();
    faces.source = entry.source.Get();
    faces.sequenceFieldType = entry.sequenceFieldType;
    facts = &entry.facts.facts;
    leaving.index = kNone;
    return index;
  }

  [[gnu::noinline]] void LeaveTakenOut(std::size_t index);

  // Keeps `stream`, `side` and the face `source` of the source the side
  // lent (`lentSource`) for `clipID`, entered once for the caller, unless
  // an id was removed since `removals` was read (the resolve may have read
  // a clip that is gone), the clip is kept already, or no entry is free.
  // The kept entry, or kNone.
  std::size_t Keep(std::int32_t clipID, const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                   const KWB::InterfaceRef<JQ::IClipStreamSide>& side, std::int32_t sequenceFieldType,
                   KWB::KWBUnknown* lentSource, const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                   std::uint64_t removals, KeptClipFacts*& facts);

  // Takes out the entry the caller is inside, whose side lends another
  // source now, and leaves it.
  void Retire(std::size_t index);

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
  using Released = std::array<Faces, kResolvedClipEntries>;

  static std::int32_t IdOf(std::uint64_t state) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state >> 32));
  }
  static bool Holds(std::uint64_t state, std::int32_t clipID) {
    return state != 0 && IdOf(state) == clipID && (state & kTakenOut) == 0;
  }

  // This thread's counts, made on its first call and let go when it ends.
  [[gnu::always_inline]] ThreadCalls& Mine() {
    ThreadCalls* calls = tMine;
    return calls != nullptr ? *calls : Enlist();
  }
  [[gnu::noinline]] ThreadCalls& Enlist();
  void Unlist(ThreadCalls* calls);
  bool AnyInside(std::size_t index);

  std::size_t FreeEntry() const;

  static void Heard(std::int32_t id);

  void Drop(std::int32_t id);

  // Marks a live entry taken out (under the lock).
  static void TakeOut(Entry& entry);

  // Puts a heavy fence behind every mark and lets each entry taken out go
  // into `released` when no call is inside it; the last call to leave lets
  // the others go (under the lock).
  void Settle(Released& released);

  static bool Claim(Entry& entry, std::uint64_t state);

  // By whoever claimed the entry: nobody else reads or writes it until it
  // is empty.
  static void MoveOut(Entry& entry, Faces& released);

  static inline constinit thread_local ThreadCalls* tMine __attribute__((tls_model("initial-exec"))) =
      nullptr;

  const AsymmetricFence fence_;
  std::mutex lock_;
  std::array<Entry, kResolvedClipEntries> entries_;
  std::size_t next_ = 0;
  std::uint32_t misses_ = 0;
  std::mutex threadsLock_;
  std::vector<ThreadCalls*> threads_;
};

}  // namespace QV
