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
  // The entry a record keeps inside itself (see PropertyRecord::NewEntry),
  // and whether a slot holds it now.
  bool embedded = false;
  bool taken = false;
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

// Lets go of an entry a slot holds: a heap entry is deleted, the record's
// embedded one is emptied and made free for the next value.
struct EntryDeleter {
  void operator()(ValueEntry* entry) const noexcept;
};
using EntryPtr = std::unique_ptr<ValueEntry, EntryDeleter>;

// The entry slots of one property, indexed from 0; a null slot is a gap. The
// first slot lives inside the object and the others in a vector made when a
// second slot is, so the common property of one value needs no allocation
// for its slots.
class EntrySlots {
 public:
  template <typename Slots, typename Slot>
  class Iterator {
   public:
    Iterator(Slots* slots, std::size_t at) : slots_(slots), at_(at) {}
    Slot& operator*() const { return (*slots_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    Slots* slots_;
    std::size_t at_;
  };
  using iterator = Iterator<EntrySlots, EntryPtr>;
  using const_iterator = Iterator<const EntrySlots, const EntryPtr>;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  EntryPtr& operator[](std::size_t i) { return i == 0 ? first_ : (*rest_)[i - 1]; }
  const EntryPtr& operator[](std::size_t i) const { return i == 0 ? first_ : (*rest_)[i - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, count_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  // Grows with gaps or drops the slots from `count` on; throws bad_alloc.
  void resize(std::size_t count);
  void clear() { resize(0); }
  // Removes the slots [from, to), moving the ones after them down.
  void Erase(std::size_t from, std::size_t to);

 private:
  EntryPtr first_;
  // The slots after the first, while there are any.
  std::unique_ptr<std::vector<EntryPtr>> rest_;
  std::uint32_t count_ = 0;
};

struct Registration {
  PropertyNotification* listener;
  std::uint32_t cookie;
};

// One property of a set: its atom, flags, listeners, entry slots (null slots
// are gaps), the default entry and the lock object once one was asked for.
// A record keeps one entry inside itself for the first value it is given, so
// a property of one value is one allocation; the record never moves, so that
// entry's address stays put as a heap entry's would.
struct PropertyRecord {
  PropertyRecord() { embedded.embedded = true; }
  PropertyRecord(const PropertyRecord&) = delete;
  PropertyRecord& operator=(const PropertyRecord&) = delete;

  // A fresh, empty entry for a slot: the embedded one while it is free, else
  // one from the heap (null when memory runs out).
  ValueEntry* NewEntry();

  QDAtom atom = 0;
  std::uint32_t flags = 0;  // bit 0: read-only
  std::vector<Registration> listeners;
  // Declared before the slots, so that it outlives them.
  ValueEntry embedded;
  EntrySlots entries;
  EntryPtr defaultEntry;
  PropertyLock* lock = nullptr;
  // LockProp callers waiting for this property's lock without the set lock.
  std::int32_t pendingLockers = 0;
  // Whether the record lives in its set's block of records (see
  // RecordDeleter) rather than on its own on the heap.
  bool inBlock = false;

  bool ReadOnly() const { return (flags & 1u) != 0; }
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries.size()); }
};

// Lets go of a record: one of its own is deleted; one in its set's block of
// records is destroyed in place, its memory going with the block when the
// set goes.
struct RecordDeleter {
  void operator()(PropertyRecord* record) const noexcept;
};
using RecordPtr = std::unique_ptr<PropertyRecord, RecordDeleter>;

}  // namespace qd::property
