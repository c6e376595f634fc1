#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "KWBFoundation/InterfaceRef.h"

namespace KWB {

// A process-wide object made on first use and shared by counted references:
// T derives from Singleton<T> and gets its count from it. The first
// Instance builds T under a lock (tested again inside it); every Instance
// adds a reference, every Release drops one, and the last release destroys
// the object, so that the next Instance builds a new one.
template <class T>
class Singleton {
 public:
  static InterfaceRef<T> Instance() {
    std::lock_guard<std::mutex> hold(CreationLock());
    if (instance_ == nullptr) {
      instance_ = new T();
      static_cast<Singleton*>(instance_)->count_.store(0);
    }
    return InterfaceRef<T>(instance_);
  }

  // The instance if one exists, without adding a reference.
  static T* Peek() {
    std::lock_guard<std::mutex> hold(CreationLock());
    return instance_;
  }

  std::int32_t AddRef() { return count_.fetch_add(1) + 1; }
  std::int32_t Release() {
    std::unique_lock<std::mutex> hold(CreationLock());
    const std::int32_t left = count_.fetch_sub(1) - 1;
    if (left == 0) {
      T* gone = instance_;
      instance_ = nullptr;
      hold.unlock();
      delete gone;
    }
    return left;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 private:
  static std::mutex& CreationLock() {
    static std::mutex lock;
    return lock;
  }
  static inline T* instance_ = nullptr;
  std::atomic<std::int32_t> count_{0};
};

}  // namespace KWB
