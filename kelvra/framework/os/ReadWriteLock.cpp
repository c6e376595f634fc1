#include "framework/os/ReadWriteLock.h"

#include <cerrno>

namespace qd::os {

namespace {

void Acquire(sem_t* s) {
  while (sem_wait(s) != 0 && errno == EINTR) {
  }
}

}  // namespace

ReadWriteLock::ReadWriteLock() { sem_init(&data_, 0, 1); }

ReadWriteLock::~ReadWriteLock() { sem_destroy(&data_); }

void ReadWriteLock::ReadLock() {
  entry_.Lock();
  if (readers_.fetch_add(1, std::memory_order_acq_rel) == 0) Acquire(&data_);
  entry_.Unlock();
}

void ReadWriteLock::WriteLock() {
  entry_.Lock();
  // The entry section is recursive, so a writer that already holds the lock
  // gets here again; only its first hold takes the data section.
  if (writerDepth_ == 0) Acquire(&data_);
  ++writerDepth_;
}

void ReadWriteLock::Unlock() {
  // writerDepth_ is only non-zero while a writer holds both sections, and
  // then no reader can hold the lock, so the caller is that writer.
  if (writerDepth_ != 0) {
    if (--writerDepth_ == 0) sem_post(&data_);
    entry_.Unlock();
    return;
  }
  if (readers_.fetch_sub(1, std::memory_order_acq_rel) == 1) sem_post(&data_);
}

}  // namespace qd::os
