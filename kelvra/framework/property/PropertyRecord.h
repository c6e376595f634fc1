#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/property/IPropertySet.h"

namespace qd::property {

class PropertyLock;

// One stored value. Values of up to 16 bytes live inside the entry, longer
// ones in a block whose capacity is kept for reuse; a negative size means the
// value lives in storage owned by the caller (AssignProp). Entries are heap
// objects, so the addresses handed out by GetPropPointer stay put while the
// property's entry array grows.
struct ValueEntry {
  static constexpr std::int32_t kInlineBytes = 16;

  QDAtom type = 0;
  std::uint32_t pins = 0;
  std::int32_t size = 0;
  alignas(8) unsigned char inlineBytes[kInlineBytes] = {};
  unsigned char* block = nullptr;
  std::int32_t capacity = 0;
  void* caller = nullptr;

  ValueEntry() = default;
  ValueEntry(const ValueEntry&) = delete;
  ValueEntry& operator=(const ValueEntry&) = delete;
  ~ValueEntry();

  bool IsCallerStorage() const { return size < 0; }
  std::int32_t AbsSize() const { return size < 0 ? -size : size; }
  void* Data() {
    if (size < 0) return caller;
    return size > kInlineBytes ? block : inlineBytes;
  }
  const void* Data() const { return const_cast<ValueEntry*>(this)->Data(); }

  // The child set a child-set value refers to (null for other values).
  IPropertySet* Child() const;
  // Whether this entry owns a reference to its child set.
  bool OwnsChild() const { return type == kTypeIdPropertySet && size == kPointerValueSize; }

  // Stores `bytes` in the entry's own storage, reusing the block while the
  // value fits its capacity. Returns false when memory runs out.
  bool StoreOwn(QDAtom newType, const void* bytes, std::int32_t count);
  // Drops the child reference and the block, leaving an empty entry.
  void Reset();

  static constexpr QDAtom kTypeIdPropertySet = 44;
};

struct Registration {
  PropertyNotification* listener;
  std::uint32_t cookie;
};

// One property of a set: its atom, flags, listeners, entry slots (null slots
// are gaps), the default entry and the lock object once one was asked for.
struct PropertyRecord {
  QDAtom atom = 0;
  std::uint32_t flags = 0;  // bit 0: read-only
  std::vector<Registration> listeners;
  std::vector<std::unique_ptr<ValueEntry>> entries;
  std::unique_ptr<ValueEntry> defaultEntry;
  PropertyLock* lock = nullptr;
  // LockProp callers waiting for this property's lock without the set lock.
  std::int32_t pendingLockers = 0;

  bool ReadOnly() const { return (flags & 1u) != 0; }
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries.size()); }
};

}  // namespace qd::property
