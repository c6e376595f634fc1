#pragma once

#include <atomic>
#include <mutex>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// A recursive lock: the owning thread may enter it again. A scope that holds
// it may carry a name ("ImporterInstance::AddOpenedImporterToMRUCacheA"),
// which the section keeps while the scope holds it, so that a thread stuck
// waiting can be told which scope holds the section.
class KWB_API CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // The standard's Lockable names, so that std::unique_lock and
  // std::condition_variable_any take the section. They name no scope. A
  // wait leaves the section once: it must not be held more than once by the
  // waiting thread.
  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

  // The name of the innermost named scope holding the section; null when
  // it is free or held by unnamed scopes only.
  const char* HeldScope() const { return scope_.load(std::memory_order_acquire); }

  // Holds the section for the lifetime of a scope.
  class Lock {
   public:
    explicit Lock(CriticalSection& section, const char* scopeName = nullptr) : section_(section) {
      section_.Enter();
      outer_ = section_.scope_.load(std::memory_order_relaxed);
      if (scopeName != nullptr) section_.scope_.store(scopeName, std::memory_order_release);
    }
    ~Lock() {
      section_.scope_.store(outer_, std::memory_order_release);
      section_.Leave();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    CriticalSection& section_;
    const char* outer_ = nullptr;
  };

 private:
  std::recursive_mutex mutex_;
  std::atomic<const char*> scope_{nullptr};
};

}  // namespace KWB
