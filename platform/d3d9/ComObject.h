/*
 * Gives device objects a shared COM base and a smart pointer that keeps them alive. An object
 * starts with one reference owned by its creator and deletes itself when Release brings the count
 * to zero.
 */
#pragma once

#include <atomic>
#include <cstdint>

#include "com/Unknown.h"

namespace d3d9 {

// The reference count and interface lookup of every object of the device.
template <class Interface>
class ComObject : public Interface {
 public:
  com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
    if (object == nullptr) return com::E_POINTER;
    if (iid == com::IID_IUnknown) {
      *object = static_cast<com::IUnknown*>(this);
      AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  // Virtual, so that the delete in Release runs the destructor of the derived class.
  virtual ~ComObject() = default;

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// Holds one reference for the lifetime of a scope or member.
template <class T>
class Ref {
 public:
  Ref() = default;
  // With addRef false it takes over a reference the caller already owns.
  explicit Ref(T* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref& operator=(const Ref& o) {
    Reset(o.p_);
    return *this;
  }
  ~Ref() { Reset(nullptr); }
  void Reset(T* p) {
    // The new object is counted before the old one is released; otherwise resetting to the same
    // pointer could destroy it midway.
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace d3d9
