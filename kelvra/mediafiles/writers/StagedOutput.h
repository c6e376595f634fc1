#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/Memory.h"

namespace qd::mediaio {

// The media data of a clip file on its way to the disk: gathered in one of
// two page-aligned buffers, and written in one large unbuffered write while
// the other buffer gathers what follows. What a buffer holds is described by
// entries (one per chunk or sample) grouped in frames; the entries of a
// buffer are handed to the writer's commit only once the buffer is on disk,
// so indexes never name data the disk does not hold. A write that fails
// keeps the whole frames that reached the disk: the data ends after them and
// everything staged later is dropped.
template <class Entry>
class StagedOutput {
 public:
  StagedOutput() = default;
  ~StagedOutput() { Release(); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Two buffers of `bytes` (a multiple of 512) each. False when memory runs out.
  bool Allocate(std::uint32_t bytes) {
    if (buffers_[0] != nullptr && bytes_ >= bytes) return true;
    Release();
    for (auto& buffer : buffers_) buffer = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bytes));
    bytes_ = bytes;
    if (buffers_[0] == nullptr || buffers_[1] == nullptr) {
      Release();
      return false;
    }
    return true;
  }

  // Waits for a write in flight (its entries are not committed) and frees the buffers.
  void Release() {
    if (inFlight_ && file_ != nullptr) file_->GetResult(&request_, true);
    request_.End();
    inFlight_ = false;
    for (auto& buffer : buffers_) {
      if (buffer != nullptr) qd::os::VirtualRelease(buffer);
      buffer = nullptr;
    }
    bytes_ = 0;
    Clear(current_);
  }

  // Stages from file position `position` on; nothing may be staged or in flight.
  void Begin(qd::os::File* file, std::uint64_t position) {
    file_ = file;
    start_ = position;
    Clear(current_);
  }

  bool Ready() const { return buffers_[0] != nullptr; }
  // File position of the current buffer and of the next byte staged.
  std::uint64_t Start() const { return start_; }
  std::uint64_t End() const { return start_ + parts_[current_].used; }
  std::uint32_t Used() const { return parts_[current_].used; }
  std::uint32_t Room() const { return bytes_ - parts_[current_].used; }
  std::uint32_t Capacity() const { return bytes_; }
  // The staged bytes from offset `offset` of the current buffer.
  std::uint8_t* At(std::uint32_t offset) { return buffers_[current_] + offset; }
  // Stages `bytes` more (the caller fills them); there must be room.
  std::uint8_t* Append(std::uint32_t bytes) {
    std::uint8_t* at = At(parts_[current_].used);
    parts_[current_].used += bytes;
    return at;
  }
  void Add(const Entry& entry) { parts_[current_].entries.push_back(entry); }
  // What is staged from here on belongs to the next frame.
  void EndFrame() {
    Part& part = parts_[current_];
    part.frameEnds.emplace_back(part.used, part.entries.size());
  }
  // True when `position` lies in data that is being written.
  bool InFlight(std::uint64_t position) const {
    return inFlight_ && position >= flightStart_ && position < flightStart_ + parts_[current_ ^ 1].used;
  }

  // Starts writing the current buffer once the write before it has ended,
  // and continues in the other buffer. The last `holdBack` staged bytes (room
  // reserved for data still to come, described by no entry) stay staged, at
  // the start of the other buffer. 0, or the failure of a write (then End()
  // has moved back after the last whole frame on disk).
  template <class Commit>
  std::int32_t Flush(Commit&& commit, std::uint32_t holdBack = 0) {
    const std::int32_t waited = Wait(commit);
    if (waited < 0) return waited;
    if (holdBack >= parts_[current_].used) return 0;
    const int going = current_;
    current_ ^= 1;
    Clear(current_);
    Part& part = parts_[going];
    if (holdBack != 0) {
      part.used -= holdBack;
      for (auto& frameEnd : part.frameEnds) frameEnd.first = std::min(frameEnd.first, part.used);
      std::memcpy(buffers_[current_], buffers_[going] + part.used, holdBack);
      parts_[current_].used = holdBack;
    }
    flightStart_ = start_;
    start_ += part.used;
    inFlight_ = true;
    std::int32_t written = -1;
    if (file_->Seek(static_cast<std::int64_t>(flightStart_), 0) == static_cast<std::int64_t>(flightStart_)) {
      written = file_->Write(buffers_[going], static_cast<std::int32_t>(part.used), &request_);
      // A file without overlapped writes has written already.
      if (request_.pending != nullptr) return 0;
    }
    return Complete(written, commit);
  }

  // Waits for the write in flight. 0 or its failure.
  template <class Commit>
  std::int32_t Wait(Commit&& commit) {
    if (!inFlight_) return 0;
    return Complete(file_->GetResult(&request_, true), commit);
  }

  // Writes everything staged and waits for it.
  template <class Commit>
  std::int32_t Drain(Commit&& commit) {
    const std::int32_t flushed = Flush(commit);
    const std::int32_t waited = Wait(commit);
    return flushed < 0 ? flushed : waited;
  }

 private:
  struct Part {
    std::uint32_t used = 0;
    std::vector<Entry> entries;
    // Buffer offsets at which a frame ends, and the entries up to there.
    std::vector<std::pair<std::uint32_t, std::size_t>> frameEnds;
  };

  void Clear(int which) {
    parts_[which].used = 0;
    parts_[which].entries.clear();
    parts_[which].frameEnds.clear();
  }

  template <class Commit>
  std::int32_t Complete(std::int32_t written, Commit&& commit) {
    const int done = current_ ^ 1;
    Part& part = parts_[done];
    inFlight_ = false;
    std::int32_t result = 0;
    if (written == static_cast<std::int32_t>(part.used)) {
      for (const Entry& entry : part.entries) commit(entry);
    } else {
      std::size_t entries = 0;
      std::uint32_t kept = 0;
      std::size_t frame = 0;
      for (; frame < part.frameEnds.size(); ++frame) {
        const auto [end, count] = part.frameEnds[frame];
        if (written < 0 || end > static_cast<std::uint32_t>(written)) break;
        kept = end;
        entries = count;
      }
      // A disk that refuses a large write may still take a frame or two:
      // they go one by one until one does not fit.
      for (; frame < part.frameEnds.size(); ++frame) {
        const auto [end, count] = part.frameEnds[frame];
        const std::uint64_t at = flightStart_ + kept;
        if (file_->Seek(static_cast<std::int64_t>(at), 0) != static_cast<std::int64_t>(at)) break;
        const auto bytes = static_cast<std::int32_t>(end - kept);
        if (file_->Write(buffers_[done] + kept, bytes, nullptr) != bytes) break;
        kept = end;
        entries = count;
      }
      for (std::size_t i = 0; i < entries; ++i) commit(part.entries[i]);
      // What was staged after the failed write goes too.
      start_ = flightStart_ + kept;
      Clear(current_);
      result = -1;
    }
    Clear(done);
    return result;
  }

  qd::os::File* file_ = nullptr;
  std::uint8_t* buffers_[2] = {nullptr, nullptr};
  std::uint32_t bytes_ = 0;
  Part parts_[2];
  int current_ = 0;
  std::uint64_t start_ = 0;
  bool inFlight_ = false;
  std::uint64_t flightStart_ = 0;
  qd::os::File::IORequest request_;
};

}  // namespace qd::mediaio
