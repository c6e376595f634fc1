/*
 * Wraps a recursive pthread mutex that the object owns on the heap, from constructor to
 * destructor.
 */
#include "framework/os/CriticalSection.h"

namespace qd::os {

CriticalSection::CriticalSection() : mutex_(new pthread_mutex_t) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
  pthread_mutex_destroy(mutex_);
  delete mutex_;
}

void CriticalSection::Lock() { pthread_mutex_lock(mutex_); }

void CriticalSection::Unlock() { pthread_mutex_unlock(mutex_); }

// Also succeeds when the calling thread already holds the section, adding one more level.
bool CriticalSection::TryLock() { return pthread_mutex_trylock(mutex_) == 0; }

}  // namespace qd::os
