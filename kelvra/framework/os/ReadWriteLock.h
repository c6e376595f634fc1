#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "framework/os/CriticalSection.h"

namespace qd::os {

// Many readers or one writer. A waiting writer holds the entry section, so it
// keeps new readers out; a writer may take the lock again on its own thread.
class ReadWriteLock {
 public:
  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadLock();
  void WriteLock();
  // Ends one hold of either kind; a hold is a write hold while the writer
  // depth is not zero.
  void Unlock();

 private:
  std::uint32_t writerDepth_ = 0;
  std::atomic<std::int32_t> readers_{0};
  CriticalSection entry_;
  // The data section is taken by the first reader and left by the last one,
  // which may be another thread, so it is a binary semaphore, not a mutex.
  sem_t data_;
};

}  // namespace qd::os
