#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/Memory.h"

namespace qd::mediaio {

// The media data of a clip file on its way to the disk: gathered in one of a
// few page-aligned buffers, and written in one large unbuffered write while
// the next buffer gathers what follows; while the disk is busy, several
// buffers may be on their way to it at once. What a buffer holds is
// described by entries (one per chunk or sample) grouped in frames; the
// entries of a buffer are handed to the writer's commit only once it and
// every buffer before it are on disk, in the order they were staged, so
// indexes never name data the disk does not hold. A write that fails keeps
// the whole frames that reached the disk before it: the data ends after
// them and everything staged later is dropped.
template <class Entry>
class StagedOutput {
 public:
  static constexpr int kMaxBuffers = 4;

  StagedOutput() = default;
  ~StagedOutput() { Release(); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // `count` (2 to kMaxBuffers) buffers of `bytes` (a multiple of 512) each:
  // up to count - 1 writes are in flight. False when memory runs out.
  bool Allocate(std::uint32_t bytes, int count = 2) {
    count = std::clamp(count, 2, kMaxBuffers);
    if (slots_[0].data != nullptr && bytes_ >= bytes && count_ == count) return true;
    Release();
    count_ = count;
    bytes_ = bytes;
    for (int i = 0; i < count_; ++i) {
      slots_[i].data = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bytes));
      if (slots_[i].data == nullptr) {
        Release();
        return false;
      }
    }
    return true;
  }

  // Waits for the writes in flight (their entries are not committed) and frees the buffers.
  void Release() {
    for (Slot& slot : slots_) {
      if (slot.flying && file_ != nullptr) file_->GetResult(&slot.request, true);
      slot.request.End();
      slot.flying = false;
      if (slot.data != nullptr) qd::os::VirtualRelease(slot.data);
      slot.data = nullptr;
      Clear(slot);
    }
    flying_ = 0;
    bytes_ = 0;
  }

  // Stages from file position `position` on; nothing may be staged or in flight.
  void Begin(qd::os::File* file, std::uint64_t position) {
    file_ = file;
    start_ = position;
    Clear(Current());
  }

  bool Ready() const { return slots_[0].data != nullptr; }
  // File position of the current buffer and of the next byte staged.
  std::uint64_t Start() const { return start_; }
  std::uint64_t End() const { return start_ + Current().used; }
  std::uint32_t Used() const { return Current().used; }
  std::uint32_t Room() const { return bytes_ - Current().used; }
  std::uint32_t Capacity() const { return bytes_; }
  // The staged bytes from offset `offset` of the current buffer.
  std::uint8_t* At(std::uint32_t offset) { return Current().data + offset; }
  // Stages `bytes` more (the caller fills them); there must be room.
  std::uint8_t* Append(std::uint32_t bytes) {
    std::uint8_t* at = At(Current().used);
    Current().used += bytes;
    return at;
  }
  void Add(const Entry& entry) { Current().entries.push_back(entry); }
  // What is staged from here on belongs to the next frame.
  void EndFrame() {
    Slot& slot = Current();
    slot.frameEnds.emplace_back(slot.used, slot.entries.size());
  }
  // True when `position` lies in data that is being written.
  bool InFlight(std::uint64_t position) const {
    for (int i = 0; i < flying_; ++i) {
      const Slot& slot = slots_[(first_ + i) % count_];
      if (position >= slot.start && position < slot.start + slot.used) return true;
    }
    return false;
  }

  // Starts writing the current buffer and continues in the next one, once
  // that one is free (its write has ended). The last `holdBack` staged bytes
  // (room reserved for data still to come, described by no entry) stay
  // staged, at the start of the next buffer. 0, or the failure of a write
  // (then End() has moved back after the last whole frame on disk).
  template <class Commit>
  std::int32_t Flush(Commit&& commit, std::uint32_t holdBack = 0) {
    // Whatever has ended is committed; with every other buffer in flight,
    // the oldest is waited for.
    std::int32_t result = Collect(commit, false);
    if (result == 0 && flying_ == count_ - 1) {
      result = CompleteFirst(commit, true);
      if (result == 0) result = Collect(commit, false);
    }
    if (result < 0) return result;
    if (holdBack >= Current().used) return 0;
    const int going = current_;
    current_ = (current_ + 1) % count_;
    Slot& next = Current();
    Clear(next);
    Slot& slot = slots_[going];
    if (holdBack != 0) {
      slot.used -= holdBack;
      for (auto& frameEnd : slot.frameEnds) frameEnd.first = std::min(frameEnd.first, slot.used);
      std::memcpy(next.data, slot.data + slot.used, holdBack);
      next.used = holdBack;
    }
    slot.start = start_;
    start_ += slot.used;
    slot.flying = true;
    if (flying_++ == 0) first_ = going;
    std::int32_t written = -1;
    if (file_->Seek(static_cast<std::int64_t>(slot.start), 0) == static_cast<std::int64_t>(slot.start)) {
      written = file_->Write(slot.data, static_cast<std::int32_t>(slot.used), &slot.request);
      // A file without overlapped writes has written already.
      if (slot.request.pending != nullptr) return 0;
    }
    slot.written = written;
    slot.ended = true;
    return Collect(commit, false);
  }

  // Waits for every write in flight. 0 or the first failure.
  template <class Commit>
  std::int32_t Wait(Commit&& commit) {
    return Collect(commit, true);
  }

  // Writes everything staged and waits for it.
  template <class Commit>
  std::int32_t Drain(Commit&& commit) {
    const std::int32_t flushed = Flush(commit);
    const std::int32_t waited = Wait(commit);
    return flushed < 0 ? flushed : waited;
  }

 private:
  struct Slot {
    std::uint8_t* data = nullptr;
    std::uint32_t used = 0;
    std::vector<Entry> entries;
    // Buffer offsets at which a frame ends, and the entries up to there.
    std::vector<std::pair<std::uint32_t, std::size_t>> frameEnds;
    // While the buffer is written: its file position, and its write's
    // result once that has ended (a file without overlapped writes ends it
    // at once).
    std::uint64_t start = 0;
    bool flying = false;
    bool ended = false;
    std::int32_t written = 0;
    qd::os::File::IORequest request;
  };

  Slot& Current() { return slots_[current_]; }
  const Slot& Current() const { return slots_[current_]; }

  static void Clear(Slot& slot) {
    slot.used = 0;
    slot.entries.clear();
    slot.frameEnds.clear();
    slot.flying = false;
    slot.ended = false;
  }

  // Commits the writes that have ended, oldest first, stopping at the first
  // one still in flight; with `wait`, waits for all of them.
  template <class Commit>
  std::int32_t Collect(Commit& commit, bool wait) {
    while (flying_ > 0) {
      const std::int32_t result = CompleteFirst(commit, wait);
      if (result != 0) return result < 0 ? result : 0;
    }
    return 0;
  }

  // Ends the oldest write in flight: 0 once its entries are committed, 1
  // when it is still in flight (only without `wait`), or its failure.
  template <class Commit>
  std::int32_t CompleteFirst(Commit& commit, bool wait) {
    Slot& slot = slots_[first_];
    if (!slot.ended) {
      const std::int32_t written = file_->GetResult(&slot.request, wait);
      if (slot.request.pending != nullptr) return 1;
      slot.written = written;
      slot.ended = true;
    }
    if (slot.written == static_cast<std::int32_t>(slot.used)) {
      for (const Entry& entry : slot.entries) commit(entry);
      Clear(slot);
      first_ = (first_ + 1) % count_;
      --flying_;
      return 0;
    }
    Fail(slot, commit);
    return -1;
  }

  // `slot`, the oldest in flight, did not reach the disk whole. The writes
  // after it end before its frames are retried, so nothing lands later past
  // the new end.
  template <class Commit>
  void Fail(Slot& failed, Commit& commit) {
    for (int i = 1; i < flying_; ++i) {
      Slot& later = slots_[(first_ + i) % count_];
      if (!later.ended) file_->GetResult(&later.request, true);
      later.request.End();
      Clear(later);
    }
    const std::int32_t written = failed.written;
    std::size_t entries = 0;
    std::uint32_t kept = 0;
    std::size_t frame = 0;
    for (; frame < failed.frameEnds.size(); ++frame) {
      const auto [end, count] = failed.frameEnds[frame];
      if (written < 0 || end > static_cast<std::uint32_t>(written)) break;
      kept = end;
      entries = count;
    }
    // A disk that refuses a large write may still take a frame or two:
    // they go one by one until one does not fit.
    for (; frame < failed.frameEnds.size(); ++frame) {
      const auto [end, count] = failed.frameEnds[frame];
      const std::uint64_t at = failed.start + kept;
      if (file_->Seek(static_cast<std::int64_t>(at), 0) != static_cast<std::int64_t>(at)) break;
      const auto bytes = static_cast<std::int32_t>(end - kept);
      if (file_->Write(failed.data + kept, bytes, nullptr) != bytes) break;
      kept = end;
      entries = count;
    }
    for (std::size_t i = 0; i < entries; ++i) commit(failed.entries[i]);
    // What was staged after the failed write goes too.
    start_ = failed.start + kept;
    Clear(failed);
    Clear(Current());
    flying_ = 0;
    first_ = current_;
  }

  qd::os::File* file_ = nullptr;
  Slot slots_[kMaxBuffers];
  int count_ = 2;
  std::uint32_t bytes_ = 0;
  int current_ = 0;
  // The writes in flight: `flying_` buffers from `first_` on, in file order.
  int first_ = 0;
  int flying_ = 0;
  std::uint64_t start_ = 0;
};

}  // namespace qd::mediaio
