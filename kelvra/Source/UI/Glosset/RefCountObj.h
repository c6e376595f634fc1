#pragma once

#include <atomic>
#include <cstdint>

namespace orbek_private {

// Reference-counted base of the dictionary's shared parts: the object
// deletes itself when a release brings its count to 0.
class RefCountObj {
 public:
  RefCountObj() = default;
  virtual ~RefCountObj() = default;
  RefCountObj(const RefCountObj&) = delete;
  RefCountObj& operator=(const RefCountObj&) = delete;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<std::int32_t> count_{1};
};

// Holds one reference (the creator's first one is adopted).
template <class T>
class CountedRef {
 public:
  CountedRef() = default;
  static CountedRef Adopt(T* object) {
    CountedRef r;
    r.object_ = object;
    return r;
  }
  CountedRef(const CountedRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  CountedRef& operator=(CountedRef other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~CountedRef() {
    if (object_ != nullptr) object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace orbek_private
