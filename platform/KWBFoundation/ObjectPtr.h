#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "KWBFoundation/InterfaceRef.h"

namespace KWB {

// The interlocked counter of an ObjectPtr.
class AtomicValue {
 public:
  explicit AtomicValue(std::int32_t value) : value_(value) {}
  std::int32_t Increment() { return value_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Decrement() { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  std::atomic<std::int32_t> value_;
};

// A counted pointer to a plain object (one without a count of its own): the
// pointer and a separately made counter starting at 1 are shared by every
// copy; the last copy deletes the object. A null pointer has no counter.
// Using an empty one throws NullInterfaceException.
template <class T, class Counter = AtomicValue>
class ObjectPtr {
 public:
  ObjectPtr() = default;
  // Takes ownership of `object`.
  explicit ObjectPtr(T* object) : object_(object), count_(object != nullptr ? new Counter(1) : nullptr) {}
  ObjectPtr(const ObjectPtr& other) : object_(other.object_), count_(other.count_) {
    if (count_ != nullptr) count_->Increment();
  }
  ObjectPtr(ObjectPtr&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), count_(std::exchange(other.count_, nullptr)) {}
  ~ObjectPtr() { Reset(); }

  ObjectPtr& operator=(ObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
    return *this;
  }

  void Reset() {
    Counter* count = std::exchange(count_, nullptr);
    T* object = std::exchange(object_, nullptr);
    if (count != nullptr && count->Decrement() == 0) {
      delete object;
      delete count;
    }
  }

  T* Get() const { return object_; }
  T* operator->() const {
    if (object_ == nullptr) throw NullInterfaceException();
    return object_;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const ObjectPtr& a, const ObjectPtr& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
  Counter* count_ = nullptr;
};

}  // namespace KWB
