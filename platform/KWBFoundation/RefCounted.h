#pragma once

#include <atomic>
#include <cstdint>

namespace KWB {

// The reference count of an object implementing one counted interface:
// AddRef and Release answer the new count, and the last Release deletes the
// object. The object starts at 0; the InterfaceRef that first holds it
// brings it to 1.
template <class Interface>
class RefCounted : public Interface {
 public:
  std::int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::int32_t Release() override {
    const std::int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::int32_t> count_{0};
};

}  // namespace KWB
