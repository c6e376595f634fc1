#pragma once

#include <pthread.h>

namespace qd::os {

// A recursive lock: the owning thread may enter it again and must leave it as
// often as it entered.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock();
  void Unlock();
  // True when the section was entered without waiting.
  bool TryLock();

  // The standard's Lockable names, so that std::unique_lock and
  // std::condition_variable_any take the section. A wait leaves the section
  // once: it must not be held more than once by the waiting thread.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

 private:
  pthread_mutex_t* mutex_;
};

// Holds a critical section for the lifetime of a scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Lock(); }
  ~CriticalSectionLock() { section_.Unlock(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace qd::os
