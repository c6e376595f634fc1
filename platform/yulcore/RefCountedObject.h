#pragma once
// Base of objects shared through boost::intrusive_ptr. The count changes
// atomically, so the last holder may release on any thread; that release deletes
// the object unless it is already being deleted or is marked static.

#include <atomic>
#include <cstdint>

namespace yulcore::utility {

class RefCountedObject {
 public:
  RefCountedObject() = default;
  // A copy is a new object: its count starts at 0 and its flags are clear.
  RefCountedObject(const RefCountedObject&) {}
  RefCountedObject& operator=(const RefCountedObject&) { return *this; }
  virtual ~RefCountedObject();

  void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const;
  int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }

  // An object marked static is never deleted by a release (for objects that do
  // not live on the heap).
  void SetStatic(bool isStatic) { static_ = isStatic; }

 private:
  mutable std::atomic<int32_t> count_{0};
  mutable bool beingDeleted_ = false;
  bool static_ = false;
};

inline void intrusive_ptr_add_ref(const RefCountedObject* object) { object->AddRef(); }
inline void intrusive_ptr_release(const RefCountedObject* object) { object->Release(); }

}  // namespace yulcore::utility
