#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "KWBFoundation/CriticalSection.h"

namespace ingesthub {

// The one process-wide object of a class, built on demand in static storage
// and destroyed in place when its last reference goes.
//
// One counter serves as the object's reference count: while the object
// exists it is the references plus the getters in flight; while it does not,
// kAbsent plus the getters in flight. A getter counts itself in first, so a
// release racing it to zero finds the counter moved and leaves the object
// alone. The lock is made on first need and installed by compare-exchange.
template <class T>
class CountedSingleton {
 public:
  static constexpr std::int32_t kAbsent = -10'000'000;

  // The object with one reference added, built first when absent.
  static T* Instance() {
    counter_.fetch_add(1);
    KWB::CriticalSection::Lock hold(Lock(), "CountedSingleton::Instance");
    if (counter_.load() < 0) {
      new (storage_) T();
      counter_.fetch_sub(kAbsent);
    }
    return Object();
  }
  static std::int32_t AddRef() { return counter_.fetch_add(1) + 1; }
  static std::int32_t Release() {
    const std::int32_t left = counter_.fetch_sub(1) - 1;
    if (left == 0) {
      KWB::CriticalSection::Lock hold(Lock(), "CountedSingleton::Release");
      std::int32_t zero = 0;
      if (counter_.compare_exchange_strong(zero, kAbsent)) Object()->~T();
    }
    return left;
  }
  static bool Exists() { return counter_.load() >= 0; }

 private:
  static T* Object() { return std::launder(reinterpret_cast<T*>(storage_)); }
  static KWB::CriticalSection& Lock() {
    KWB::CriticalSection* section = lock_.load();
    if (section != nullptr) return *section;
    auto* made = new KWB::CriticalSection;
    if (!lock_.compare_exchange_strong(section, made)) {
      delete made;
      return *section;
    }
    return *made;
  }

  alignas(T) static inline unsigned char storage_[sizeof(T)];
  static inline std::atomic<std::int32_t> counter_{kAbsent};
  static inline std::atomic<KWB::CriticalSection*> lock_{nullptr};
};

}  // namespace ingesthub
