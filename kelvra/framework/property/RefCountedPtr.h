#pragma once

#include <utility>

#include "framework/property/RefCounted.h"

namespace qd {

// Holds one reference of a counted object: taking a pointer adds a
// reference, letting it go releases one. Adopt takes over a reference the
// caller already owns (a freshly created object's first count).
template <class T>
class RefCountedPtr {
 public:
  RefCountedPtr() = default;
  RefCountedPtr(T* object) : object_(object) {  // NOLINT(google-explicit-constructor)
    if (object_ != nullptr) object_->AddRef();
  }
  RefCountedPtr(const RefCountedPtr& other) : RefCountedPtr(other.object_) {}
  RefCountedPtr(RefCountedPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~RefCountedPtr() { Reset(); }

  RefCountedPtr& operator=(RefCountedPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  static RefCountedPtr Adopt(T* object) {
    RefCountedPtr p;
    p.object_ = object;
    return p;
  }

  void Reset() {
    if (T* gone = std::exchange(object_, nullptr)) gone->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const RefCountedPtr& a, const RefCountedPtr& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace qd
