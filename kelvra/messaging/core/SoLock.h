#pragma once

#include <memory>
#include <mutex>

#include "messaging/core/SoHeap.h"

namespace ZqObjects {

// A recursive lock: the thread that holds it may enter it again.
class SoLock : public SoHeap {
 public:
  SoLock() = default;
  SoLock(const SoLock&) = delete;
  SoLock& operator=(const SoLock&) = delete;
  void enter() { mutex_.lock(); }
  void leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// An object that several threads change: each change runs inside an
// ObjectLock on it. A copy gets a lock of its own.
class SoLockable : public SoHeap {
 public:
  SoLockable() : lock_(std::make_unique<SoLock>()) {}
  SoLockable(const SoLockable& /*other*/) : SoHeap(), lock_(std::make_unique<SoLock>()) {}
  SoLockable& operator=(const SoLockable& /*other*/) { return *this; }
  SoLock& lock() const { return *lock_; }

 private:
  std::unique_ptr<SoLock> lock_;
};

// Holds an object's lock for its own lifetime.
class ObjectLock : public SoHeap {
 public:
  explicit ObjectLock(const SoLockable& object) : object_(object) { object_.lock().enter(); }
  ~ObjectLock() override { object_.lock().leave(); }
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

 private:
  const SoLockable& object_;
};

}  // namespace ZqObjects
