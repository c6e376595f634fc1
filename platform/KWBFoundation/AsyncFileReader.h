#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Reads byte ranges of one file in the background: each queued read runs
// (pread) on one of the reader's own threads, which then calls the read's
// completion. The completion is told what was asked and what arrived; a
// read that ends early (the end of the file) reports the bytes it got.
class KWB_API AsyncFileReader {
 public:
  struct Completed {
    std::int64_t offset = 0;
    std::uint32_t size = 0;       // bytes asked
    std::uint32_t bytesRead = 0;  // bytes that arrived
    std::int32_t result = 0;      // 0, or the errno of the failed read (ECANCELED: closed first)
    void* buffer = nullptr;
    void* context = nullptr;
    std::int64_t tag = 0;
  };
  using Completion = void (*)(const Completed& read);

  // `threads`: how many reads may run at once (at least 1).
  explicit AsyncFileReader(std::int32_t threads = 2);
  // Closes the file as Close does.
  ~AsyncFileReader();
  AsyncFileReader(const AsyncFileReader&) = delete;
  AsyncFileReader& operator=(const AsyncFileReader&) = delete;

  // Opens `path` for reading: 0, EBUSY when a file is open already, else the
  // errno of the failed open.
  std::int32_t Open(const std::u16string& path);
  bool IsOpen() const;
  // Queues a read of `size` bytes at `offset` into `buffer`; `completion`
  // gets `context` and `tag` back. 0, or EBADF when no file is open (the
  // completion is not called then).
  std::int32_t QueueReadRequest(std::int64_t offset, std::uint32_t size, void* buffer, Completion completion,
                                void* context, std::int64_t tag);
  // Whether the system's page cache holds every byte of the range, so that
  // reading it waits for no disk; false where the kernel cannot tell.
  bool IsInMemory(std::int64_t offset, std::uint32_t size) const;
  // The same for `size` bytes at `offset` (a multiple of the memory page
  // size) of the open file `fd`: 1 held, 0 not, -1 where the kernel cannot
  // count a file's cached pages without mapping it (before Linux 6.5).
  static std::int32_t InMemory(int fd, std::uint64_t offset, std::uint64_t size);
  // Reads `size` bytes at `offset` into `buffer` on the calling thread, as a
  // queued read would: 0 or its errno; `bytesRead` gets what arrived.
  std::int32_t ReadNow(std::int64_t offset, std::uint32_t size, void* buffer, std::uint32_t* bytesRead) const;
  // Reads queued and not yet started complete with ECANCELED, reads running
  // finish; returns when every completion has returned and the file is
  // closed. Must not be called from a completion.
  void Close();

 private:
  struct Request {
    Completed read;
    Completion completion = nullptr;
  };
  void Work();
  static std::int32_t ReadAll(int fd, std::int64_t offset, std::uint32_t size, char* out,
                              std::uint32_t* bytesRead);

  const std::int32_t threadCount_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  std::vector<std::thread> threads_;
  int fd_ = -1;
  bool stopping_ = false;
};

}  // namespace KWB
