#pragma once

#include <atomic>
#include <cstdint>

namespace qd {

// Intrusive reference-counted base of the framework's objects. The creator
// passes the first count (1 by convention) and owns those references.
class RefCounted {
 public:
  explicit RefCounted(std::int32_t initialCount);
  virtual ~RefCounted();
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Returns the new count.
  std::int32_t AddRef();
  // Returns the new count; at zero the object deletes itself and 0 is returned.
  std::int32_t Release();

 protected:
  // Called once, when the last reference has gone and before any destructor
  // runs: the whole object still stands, so threads that call into it through
  // its virtual functions can be ended here rather than in a base destructor
  // that runs after the derived parts are gone.
  virtual void LastReferenceReleased() {}

 private:
  std::atomic<std::int32_t> count_;
};

// Process-wide debug counters of reference-counted objects. They are updated
// without ordering and may lose updates under contention, like the counters
// they are modelled on; they are registered as "RefCounted/...".
struct RefCountedCounters {
  static std::uint32_t objectCount;
  static std::uint64_t addRefCount;
  static std::uint64_t releaseCount;
  static std::uint64_t refCount;
};

}  // namespace qd
