#pragma once

#include <cstdint>

#include "com/Unknown.h"
#include "framework/property/Atom.h"
#include "framework/property/FrameworkClassIds.h"

namespace qd::property {

// Lock states reported by GetLockState.
enum LockState : std::uint32_t {
  kLockFree = 0,
  kLockShared = 1,
  kLockExclusive = 2,
};

// Shared or exclusive hold of one property of a set. Each hold owns one
// reference; Release gives one hold back.
class IPropertyLock : public com::IUnknown {
 public:
  virtual std::int32_t GetEntryCount(std::int32_t* count) = 0;
  virtual std::int32_t GetEntryPointer(QDAtom* type, std::int32_t index, void** pointer,
                                       std::int32_t* size) = 0;
  virtual std::int32_t GetLockState(std::uint32_t* state) = 0;

 protected:
  ~IPropertyLock() = default;
};

}  // namespace qd::property
