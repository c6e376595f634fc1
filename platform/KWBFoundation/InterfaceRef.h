#pragma once

#include <exception>
#include <utility>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Thrown when an empty interface reference is used.
class KWB_API NullInterfaceException : public std::exception {
 public:
  const char* what() const noexcept override { return "A NULL interface pointer has been dereferenced."; }
};

// A counted reference to an object with AddRef and Release. Copies add a
// reference; the last holder's release lets the object go. Using an empty
// reference throws NullInterfaceException.
template <class T>
class InterfaceRef {
 public:
  InterfaceRef() = default;
  // Holds `object`, adding a reference.
  explicit InterfaceRef(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  InterfaceRef(const InterfaceRef& other) : InterfaceRef(other.object_) {}
  InterfaceRef(InterfaceRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~InterfaceRef() { Reset(); }

  InterfaceRef& operator=(InterfaceRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  // Takes over the caller's reference to `object` without adding one.
  static InterfaceRef Adopt(T* object) {
    InterfaceRef ref;
    ref.object_ = object;
    return ref;
  }

  // Gives the reference up without releasing it: the caller owns it now.
  T* Detach() { return std::exchange(object_, nullptr); }
  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }

  T* Get() const { return object_; }
  T* operator->() const {
    if (object_ == nullptr) throw NullInterfaceException();
    return object_;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace KWB
