/*
 * Keeps the faces of up to eight resolved clips and lets them go once no thread is using them.
 * Keep fills an entry and publishes its state word last. Removals, evictions and source changes
 * mark that word through TakeOut; Settle then runs the heavy fence and adds a second mark. Either
 * Settle or a leaving call that finds no thread inside claims the entry and empties it in MoveOut.
 * Entries are filled and taken out under lock_; threadsLock_ guards the list of per-thread counts
 * and comes second when both are held.
 */
#include "framesmith/Src/ResolvedClips.h"

#include <algorithm>
#include <utility>

#include "Hookwell/CallbackInstanceID.h"

namespace QV {

ResolvedClips::ResolvedClips() { SetCallbackInstanceIDRemovalListener(&ResolvedClips::Heard); }

void ResolvedClips::LeaveTakenOut(std::size_t index) {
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
  // Claim compares the whole word read above, so when Settle has claimed or emptied the entry
  // meanwhile, this call does nothing.
  if (Claim(entry, state)) MoveOut(entry, released);
}

std::size_t ResolvedClips::Keep(std::int32_t clipID, const KWB::InterfaceRef<JQ::IClipVideoStream>& stream,
                                const KWB::InterfaceRef<JQ::IClipStreamSide>& side,
                                std::int32_t sequenceFieldType, KWB::KWBUnknown* lentSource,
                                const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                std::uint64_t removals, KeptClipFacts*& facts) {
  // Declared before the guard so that it is destroyed after the unlock; in the other order the
  // faces would be released while the non-recursive mutex is held.
  Released released;
  std::lock_guard<std::mutex> hold(lock_);
  if (CallbackInstanceIDRemovals() != removals) return kNone;
  // A taken-out entry does not count as holding the clip, so a retired clip can be kept anew while
  // calls are still inside its old entry.
  for (Entry& entry : entries_) {
    if (Holds(entry.state.load(std::memory_order_acquire), clipID)) return kNone;
  }
  std::size_t index = FreeEntry();
  // Only calls that find no free entry count: 15 of them return kNone and the 16th evicts. Even
  // that one gets nothing while calls are inside the entries taken out.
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

// The lock covers only the mark, because Unpin may end in LeaveTakenOut and release faces.
void ResolvedClips::Retire(std::size_t index) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    TakeOut(entries_[index]);
  }
  Unpin(index);
}

ThreadCalls& ResolvedClips::Enlist() {
  struct Leaver {
    ~Leaver() {
      if (tMine == nullptr) return;
      Instance().Unlist(tMine);
      tMine = nullptr;
    }
  };
  // Its destructor runs when the thread ends and takes the counts off the list before deleting
  // them.
  thread_local Leaver leaver;
  auto* calls = new ThreadCalls;
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    threads_.push_back(calls);
  }
  tMine = calls;
  return *calls;
}

void ResolvedClips::Unlist(ThreadCalls* calls) {
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    threads_.erase(std::find(threads_.begin(), threads_.end(), calls));
  }
  delete calls;
}

bool ResolvedClips::AnyInside(std::size_t index) {
  std::lock_guard<std::mutex> hold(threadsLock_);
  for (const ThreadCalls* calls : threads_) {
    if (calls->inside[index].load(std::memory_order_acquire) != 0) return true;
  }
  return false;
}

std::size_t ResolvedClips::FreeEntry() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].state.load(std::memory_order_acquire) == 0) return i;
  }
  return kNone;
}

void ResolvedClips::Heard(std::int32_t id) { Instance().Drop(id); }

void ResolvedClips::Drop(std::int32_t id) {
  Released released;
  std::lock_guard<std::mutex> hold(lock_);
  bool pending = false;
  for (Entry& entry : entries_) {
    const std::uint64_t state = entry.state.load(std::memory_order_relaxed);
    if (state != 0 && IdOf(state) == id) TakeOut(entry);
    // Also finds entries marked earlier by Retire or an eviction, so removing an unrelated id
    // settles those too.
    pending = pending || (entry.state.load(std::memory_order_relaxed) & kTakenOut) != 0;
  }
  if (pending) Settle(released);
}

void ResolvedClips::TakeOut(Entry& entry) {
  std::uint64_t state = entry.state.load(std::memory_order_relaxed);
  if (state != 0 && (state & kTakenOut) == 0) entry.state.fetch_or(kTakenOut, std::memory_order_acq_rel);
}

void ResolvedClips::Settle(Released& released) {
  fence_.Heavy();
  // TakeOut runs under the same lock, so no mark can appear between the fence and this loop and be
  // called settled without a fence behind it.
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

bool ResolvedClips::Claim(Entry& entry, std::uint64_t state) {
  return entry.state.compare_exchange_strong(state, state | kClaimed, std::memory_order_acq_rel,
                                             std::memory_order_relaxed);
}

void ResolvedClips::MoveOut(Entry& entry, Faces& released) {
  released.stream = std::move(entry.stream);
  released.side = std::move(entry.side);
  released.source = std::move(entry.source);
  entry.lentSource = nullptr;
  entry.facts.state.store(KeptClipFacts::kUnread, std::memory_order_relaxed);
  // Stored last: once the word is 0, Keep may refill the entry.
  entry.state.store(0, std::memory_order_release);
}

}  // namespace QV
