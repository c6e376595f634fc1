/*
 * Stores typed values under atoms, each property holding indexed entries plus a default entry used
 * when an index has no value. Records sit in a vector sorted by atom; reads reach them through
 * Find, while SetProp and AssignProp go through FindOrCreate and EntryForWrite. Changes are held
 * back by the set's critical section, by a property's lock object and by pins on entries handed
 * out as pointers. Listeners run with the critical section held and may re-enter the set, so
 * record pointers are looked up again after a notification. Registrations and pins hold references
 * to the set, which must be given back one for one.
 */
#include "framework/property/PropertySet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/Result.h"
#include "framework/property/ClassFactory.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Framework.h"
#include "framework/property/PropertyLock.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "yulcore/Utf16.h"

namespace qd::property {

namespace {

// Written as an unsigned literal and cast because its top bit is set; as a std::int32_t the result
// is negative.
constexpr std::int32_t kBadArgument = static_cast<std::int32_t>(0x80070057u);

// Entry indices the set accepts: -1 (the default entry) and 0 up to the limit.
bool IndexAcceptable(std::int32_t index) { return index >= -1 && index <= PropertySet::kMaxEntryIndex; }

const char* NameOf(QDAtom atom) {
  const char* name = QDAtomName(atom);
  // The result goes to a %s in the error reports, where a null pointer would be undefined
  // behaviour.
  return name != nullptr ? name : "";
}

}  // namespace

PropertySet::PropertySet() : qd::RefCounted(1) {}

// Records are taken from the back, so erasing one never shifts the others.
PropertySet::~PropertySet() {
  // No lock can be held here (holds keep the set alive); the records take
  // their lock objects with them.
  while (!properties_.empty()) DeleteRecordQuietly(properties_.size() - 1);
}

// Used by the destructor only. Unlike DeleteRecord it does not call Release for listeners, because
// the set is already being destroyed and its count must not be touched again.
void PropertySet::DeleteRecordQuietly(std::size_t position) {
  RecordPtr record = std::move(properties_[position]);
  properties_.erase(properties_.begin() + static_cast<std::ptrdiff_t>(position));
  PropertyLock* lock = record->lock;
  // The record has already left properties_ when its values are destroyed, so the vector is
  // consistent if dropping a child set leads to other code. The lock pointer is copied out
  // beforehand because the record's memory is gone after this.
  record.reset();
  if (lock != nullptr) lock->RecordDeleted();
}

// Both accepted interfaces yield the same pointer, as COM identity requires for IUnknown. The
// caller owns the added reference; for an unknown interface the output is set to null.
com::HRESULT PropertySet::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IPropertySet) {
    *object = static_cast<IPropertySet*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t PropertySet::AddRef() { return static_cast<std::uint32_t>(qd::RefCounted::AddRef()); }
std::uint32_t PropertySet::Release() { return static_cast<std::uint32_t>(qd::RefCounted::Release()); }

// Binary search, which relies on properties_ staying sorted by atom with no duplicates. On a miss,
// position is where the atom would have to be inserted: with atoms 3, 7 and 9, looking for 8
// returns null and position 2.
PropertyRecord* PropertySet::Find(QDAtom atom, std::size_t* position) {
  auto it = std::lower_bound(properties_.begin(), properties_.end(), atom,
                             [](const RecordPtr& r, QDAtom a) { return r->atom < a; });
  if (position != nullptr) *position = static_cast<std::size_t>(it - properties_.begin());
  if (it != properties_.end() && (*it)->atom == atom) return it->get();
  return nullptr;
}

// Inserts at the position Find reports, which keeps the vector sorted. The returned pointer
// survives later insertions because the vector holds owning pointers and the records themselves do
// not move. Returns null when memory runs out, leaving the set unchanged. The caller must hold the
// set's lock.
PropertyRecord* PropertySet::FindOrCreate(QDAtom atom) {
  std::size_t position = 0;
  if (PropertyRecord* found = Find(atom, &position)) return found;
  auto record = RecordPtr(new (std::nothrow) PropertyRecord);
  if (!record) return nullptr;
  record->atom = atom;
  // Taken before the move below, which leaves the local owner empty.
  PropertyRecord* raw = record.get();
  try {
    properties_.insert(properties_.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return raw;
}

// Removes a record together with its values, default entry and listeners. The caller must have
// checked that the property is neither locked nor pinned, and must treat every pointer to the
// record as dead afterwards.
void PropertySet::DeleteRecord(std::size_t position) {
  RecordPtr record = std::move(properties_[position]);
  properties_.erase(properties_.begin() + static_cast<std::ptrdiff_t>(position));
  // A registration holds a reference to the set; the record's go with it.
  const std::size_t registrations = record->listeners.size();
  PropertyLock* lock = record->lock;
  record->lock = nullptr;
  record.reset();
  if (lock != nullptr) lock->RecordDeleted();
  // Balances the AddRef made by Advise for each listener that went with the record; skipping this
  // would keep the set alive for good.
  for (std::size_t i = 0; i < registrations; ++i) Release();
}

void PropertySet::DetachLock(PropertyRecord* record) {
  if (record != nullptr) record->lock = nullptr;
}

// A caller still waiting in LockProp counts as a holder. Without that, RemoveProp could delete the
// record and its lock object while the waiter is using them.
bool PropertySet::LockHeld(const PropertyRecord& record) {
  return record.pendingLockers > 0 || (record.lock != nullptr && record.lock->Held());
}

// The weaker test used by plain reads: shared holds and waiting lockers do not stop GetProp, only
// an exclusive hold does.
bool PropertySet::LockHeldExclusively(const PropertyRecord& record) {
  return record.lock != nullptr && record.lock->HeldExclusively();
}

bool PropertySet::AnyPinned(const PropertyRecord& record) {
  for (const auto& e : record.entries)
    if (e && e->pins != 0) return true;
  return record.defaultEntry && record.defaultEntry->pins != 0;
}

// Finds or makes the entry at an index the caller has already range-checked. Writing index 5 of a
// property with 2 entries grows it to 6 slots, leaving 2 to 4 as gaps. wasEmpty is also true for
// an existing entry that was reset, since its type is 0, and decides whether listeners hear of an
// addition. Returns null when memory runs out.
ValueEntry* PropertySet::EntryForWrite(PropertyRecord& record, std::int32_t index, bool* wasEmpty) {
  EntryPtr* slot;
  if (index == -1) {
    slot = &record.defaultEntry;
  } else {
    if (index >= record.EntryCount()) {
      try {
        record.entries.resize(static_cast<std::size_t>(index) + 1);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    // Taken only after the resize, which may move the slots in memory.
    slot = &record.entries[static_cast<std::size_t>(index)];
  }
  if (!*slot) {
    slot->reset(record.NewEntry());
    if (!*slot) return nullptr;
  }
  *wasEmpty = (*slot)->type == 0;
  return slot->get();
}

// Calls the property's own listeners first, then those of the whole set; a null record skips the
// first group. The set's lock is held throughout. A listener removed during the walk can still be
// called from the snapshot, and the record may be gone on return, so callers must find it again
// before using it.
void PropertySet::NotifyLocked(PropertyRecord* record, std::int32_t kind, QDAtom atom, std::int32_t index) {
  // Walk snapshots: a listener may unadvise itself (or others) from inside.
  auto call = [&](const Registration& r) {
    switch (kind) {
      case kNotifyAdded:
        r.listener->OnPropertyAdded(this, atom, index, r.cookie);
        break;
      case kNotifyRebound:
        r.listener->OnPropertyRebound(this, atom, index, r.cookie);
        break;
      case kNotifyChanged:
        r.listener->OnPropertyChanged(this, atom, index, r.cookie);
        break;
      case kNotifyRemoved:
        r.listener->OnPropertyRemoved(this, atom, index, r.cookie);
        break;
      default:
        break;
    }
  };
  // A snapshot of a few listeners (the usual case) is kept on the stack.
  auto each = [&](const std::vector<Registration>& listeners) {
    constexpr std::size_t kOnStack = 8;
    if (listeners.size() <= kOnStack) {
      Registration snapshot[kOnStack];
      const std::size_t count = listeners.size();
      std::copy(listeners.begin(), listeners.end(), snapshot);
      for (std::size_t i = 0; i < count; ++i) call(snapshot[i]);
    } else {
      // With more than 8 listeners the snapshot needs a heap copy. Walking the live vector instead
      // would break as soon as a listener advised or unadvised.
      const std::vector<Registration> snapshot = listeners;
      for (const Registration& r : snapshot) call(r);
    }
  };
  if (record != nullptr && !record->listeners.empty()) each(record->listeners);
  if (!setListeners_.empty()) each(setListeners_);
}

// stateBits combines 1 for a read-only set, 2 for an open enumeration and 4 for set-wide
// listeners. flags adds 1 if there are properties and 2 if any state bit is set. A read-only set
// with three properties that is being enumerated gives stateBits 3 and flags 3.
std::int32_t PropertySet::GetState(PropertySetState* state) {
  if (state == nullptr) return kErrInvalidArgument;
  state->propertyCount = static_cast<std::uint32_t>(properties_.size());
  state->stateBits = 0;
  if (flags_ & 1u) state->stateBits |= 1;
  if (enumDepth_ != 0) state->stateBits |= 2;
  if (!setListeners_.empty()) state->stateBits |= 4;
  state->flags = (state->propertyCount != 0 ? 1u : 0u) | (state->stateBits != 0 ? 2u : 0u);
  return kOk;
}

// Drops the values but keeps the records, so listeners, read-only flags and lock objects survive.
// A single locked or pinned property makes the whole call fail before anything is dropped. No
// listener is notified.
std::int32_t PropertySet::Clear() {
  qd::os::CriticalSectionLock hold(lock_);
  // Takes the set's lock a second time on the same thread, so that lock has to be re-entrant.
  if (const std::int32_t r = CheckUnlocked(0, 0); r != kOk) return r;
  for (auto& record : properties_) {
    record->entries.clear();
    record->defaultEntry.reset();
  }
  return kOk;
}

// Returns the number of slots covered, gaps included, or an error code. With 5 entries, the range
// 0 to -1 covers all five, 2 to -1 covers entry 2 alone, and 2 to 9 is clamped to entries 2 to 4
// and returns 3.
std::int32_t PropertySet::RemoveProp(QDAtom atom, std::int32_t first, std::int32_t last, bool erase) {
  // Compared as unsigned, so a last of -1 becomes the largest value and passes with any first,
  // while a first of -1 passes only together with a last of -1. A range of 3 to 1 is refused.
  if (static_cast<std::uint32_t>(last) < static_cast<std::uint32_t>(first)) return kErrInvalidRange;
  qd::os::CriticalSectionLock hold(lock_);
  std::size_t position = 0;
  PropertyRecord* record = Find(atom, &position);
  if (record == nullptr) return 0;
  if (LockHeld(*record)) return kErrLocked;
  const std::int32_t count = record->EntryCount();
  std::int32_t removed = 0;
  if (first >= 0 && first < count) {
    std::int32_t lastIndex;
    if (first == 0 && (last == -1 || last >= count - 1)) {
      lastIndex = count - 1;
    } else {
      lastIndex = last == -1 ? first : std::min(last, count - 1);
    }
    // All pins are checked before the first change, so a refused call leaves every entry as it
    // was.
    for (std::int32_t i = first; i <= lastIndex; ++i) {
      const auto& e = record->entries[static_cast<std::size_t>(i)];
      if (e && e->pins != 0) return kErrLocked;
    }
    removed = lastIndex - first + 1;
    // Erasing moves later entries down to lower indices; otherwise the entries are emptied in
    // place and the indices of the others stay valid.
    if (erase) {
      record->entries.Erase(static_cast<std::size_t>(first), static_cast<std::size_t>(lastIndex) + 1);
    } else {
      for (std::int32_t i = first; i <= lastIndex; ++i) {
        auto& e = record->entries[static_cast<std::size_t>(i)];
        if (e) e->Reset();
      }
    }
  }
  NotifyLocked(record, kNotifyRemoved, atom, first);
  // A listener may have changed the set; look the record up again.
  record = Find(atom, &position);
  if (record != nullptr && record->entries.empty() && !LockHeld(*record) && !AnyPinned(*record))
    DeleteRecord(position);
  return removed;
}

// Atom 0 stands for the whole set. For another atom the record is created if needed, so a property
// can be made read-only before it has a value.
std::int32_t PropertySet::SetReadOnly(QDAtom atom, bool readOnly) {
  qd::os::CriticalSectionLock hold(lock_);
  if (atom == 0) {
    flags_ = readOnly ? (flags_ | 1u) : (flags_ & ~1u);
    return kOk;
  }
  PropertyRecord* record = FindOrCreate(atom);
  if (record == nullptr) return kErrOutOfMemory;
  record->flags = readOnly ? (record->flags | 1u) : (record->flags & ~1u);
  return kOk;
}

// Default entries do not count: a set whose properties have only those gives 0.
std::int32_t PropertySet::HasValues() {
  qd::os::CriticalSectionLock hold(lock_);
  for (const auto& record : properties_)
    for (const auto& e : record->entries)
      if (e) return 1;
  return 0;
}

// The expected signature is eight letters padded with spaces to 16 bytes, without a terminator,
// hence memcmp. The bytes passed in are stored before the comparison, so a mismatch replaces the
// stored ones too.
std::int32_t PropertySet::CheckSignature(const unsigned char signature[16]) {
  static const unsigned char kSignature[16] = {'Q', 'D', 'P', 'R', 'O', 'P', 'S', 'T',
                                               ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (signature == nullptr) return kErrInvalidArgument;
  qd::os::CriticalSectionLock hold(lock_);
  std::memcpy(signature_, signature, 16);
  return std::memcmp(signature, kSignature, 16) == 0 ? kOk : kErrBadSignature;
}

// Copies a value into an entry. Null data is stored as a value of size 0. If the entry is bound to
// caller storage the bytes are written through to that storage; otherwise the entry keeps its own
// copy.
std::int32_t PropertySet::SetProp(QDAtom type, std::int32_t index, QDAtom atom, const void* data,
                                  std::int32_t size) {
  if (data == nullptr) size = 0;
  if (size < 0 || !IndexAcceptable(index)) return kBadArgument;
  if (flags_ & 1u)
    return QDReportError(kErrReadOnly, __FILE__, __LINE__,
                         "Trying to SetProp() the property \"%s\" in a read-only property set", NameOf(atom));
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = FindOrCreate(atom);
  if (record == nullptr) return kErrOutOfMemory;
  if (record->ReadOnly())
    return QDReportError(
        kErrReadOnly, __FILE__, __LINE__,
        "Trying to SetProp() the property \"%s\" in the property set \"%s\" which is a read-only "
        "property",
        NameOf(atom), "");
  if (LockHeld(*record)) return kErrLocked;
  bool wasEmpty = false;
  ValueEntry* entry = EntryForWrite(*record, index, &wasEmpty);
  if (entry == nullptr) return kErrOutOfMemory;
  // A pinned entry may still be overwritten by a value of the same type and size, since it then
  // stays in the same place. Turning a pinned 4-byte value into an 8-byte one is refused.
  if (entry->pins != 0 && (entry->type != type || entry->AbsSize() != size)) return kErrLocked;

  const bool newIsChild = type == ValueEntry::kTypeIdPropertySet && size == kPointerValueSize;
  IPropertySet* newChild = nullptr;
  if (newIsChild) std::memcpy(&newChild, data, sizeof newChild);

  if (entry->IsCallerStorage()) {
    // The binding fixes type and room: storage assigned with 8 bytes takes up to 8 bytes of that
    // same type and never grows.
    if (size > entry->AbsSize()) return kErrValueTooLarge;
    if (type != entry->type) return kErrBoundTypeMismatch;
    // memmove, because the data may overlap the bound storage, for instance when a caller passes
    // the storage itself.
    if (size > 0) std::memmove(entry->caller, data, static_cast<std::size_t>(size));
  } else {
    // Read before StoreOwn overwrites the pointer. The new child gains its reference before the
    // old one loses its own, so storing the same child again cannot destroy it in between.
    IPropertySet* oldChild = entry->OwnsChild() ? entry->Child() : nullptr;
    if (!entry->StoreOwn(type, data, size)) return kErrOutOfMemory;
    if (newIsChild && newChild != nullptr) newChild->AddRef();
    if (oldChild != nullptr) oldChild->Release();
  }
  if (wasEmpty) NotifyLocked(record, kNotifyAdded, atom, index);
  // A listener told of the addition may have removed the property, so the record is looked up
  // again; if it is gone, only the set-wide listeners hear of the change.
  NotifyLocked(Find(atom), kNotifyChanged, atom, index);
  return kOk;
}

// On input size is the buffer's capacity, on output the number of bytes copied. A 12-byte value
// read into 8 bytes yields its first 8, size 8 and kOk; a null buffer just asks for the full size.
std::int32_t PropertySet::ReadEntry(const ValueEntry& entry, QDAtom* type, void* buffer, std::int32_t* size) {
  *type = entry.type;
  const std::int32_t valueSize = entry.AbsSize();
  if (buffer == nullptr) {
    *size = valueSize;
    return kOk;
  }
  const std::int32_t n = std::min(*size, valueSize);
  if (n > 0) std::memcpy(buffer, entry.Data(), static_cast<std::size_t>(n));
  *size = std::max(n, 0);
  if (entry.type == ValueEntry::kTypeIdPropertySet && valueSize == kPointerValueSize &&
      n == kPointerValueSize) {
    // The caller now has a copy of the child pointer and owns a reference to it. This is done only
    // when the whole pointer was copied, as a truncated one could never be released.
    if (IPropertySet* child = entry.Child()) child->AddRef();
  }
  return kOk;
}

// With a null type the call returns the number of entries as a 4-byte integer instead of a value.
// Otherwise a gap or an index outside the entries, -1 included, falls back to the default entry;
// the two cases differ only in the error given when there is none.
std::int32_t PropertySet::GetProp(QDAtom* type, std::int32_t index, QDAtom atom, void* buffer,
                                  std::int32_t* size) {
  if (size == nullptr) return kErrInvalidArgument;
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = Find(atom);
  if (record == nullptr) return kErrNoSuchProperty;
  if (LockHeldExclusively(*record)) return kErrLocked;
  if (type == nullptr) {
    if (*size < 4) return kErrInvalidArgument;
    if (buffer != nullptr) {
      const std::int32_t count = record->EntryCount();
      std::memcpy(buffer, &count, 4);
    }
    *size = 4;
    return kOk;
  }
  const ValueEntry* entry;
  if (index >= 0 && index < record->EntryCount()) {
    entry = record->entries[static_cast<std::size_t>(index)].get();
    if (entry == nullptr) {
      entry = record->defaultEntry.get();
      if (entry == nullptr) return kErrNoValue;
    }
  } else {
    entry = record->defaultEntry.get();
    if (entry == nullptr) return kErrIndexOutOfRange;
  }
  return ReadEntry(*entry, type, buffer, size);
}

std::int32_t PropertySet::AssignReadOnlyProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                                             std::int32_t size) {
  const std::int32_t r = AssignProp(type, index, atom, storage, size);
  SetReadOnly(atom, true);
  return r;
}

// Binds an entry to memory owned by the caller, which must stay valid while the binding lasts,
// because later reads and writes go straight to it.
std::int32_t PropertySet::AssignProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                                     std::int32_t size) {
  if (size < 0 || !IndexAcceptable(index)) return kBadArgument;
  if (flags_ & 1u)
    return QDReportError(kErrReadOnly, __FILE__, __LINE__,
                         "Trying to AssignProp() the property \"%s\" in a read-only property set",
                         NameOf(atom));
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = FindOrCreate(atom);
  if (record == nullptr) return kErrOutOfMemory;
  // A read-only property still accepts new entries past its end: with 2 entries, index 1 is
  // refused and index 2 is allowed. The default entry, -1, is always below the count and so is
  // refused.
  if (record->ReadOnly() && index < record->EntryCount())
    return QDReportError(kErrReadOnly, __FILE__, __LINE__,
                         "Trying to AssignProp() the property \"%s\" which is a read-only property",
                         NameOf(atom));
  if (LockHeld(*record)) return kErrLocked;
  // Any pin refuses the call, even for an equal type and size, because binding changes the address
  // the value lives at.
  if (index >= 0 && index < record->EntryCount()) {
    const auto& existing = record->entries[static_cast<std::size_t>(index)];
    if (existing && existing->pins != 0) return kErrLocked;
  } else if (index == -1 && record->defaultEntry && record->defaultEntry->pins != 0) {
    return kErrLocked;
  }
  bool wasEmpty = false;
  ValueEntry* entry = EntryForWrite(*record, index, &wasEmpty);
  if (entry == nullptr) return kErrOutOfMemory;
  // Worked out before Reset, which wipes the old binding. Assigning the same storage, size and
  // type again is no rebind and reports only a change.
  const bool wasBound = entry->IsCallerStorage();
  const bool rebound =
      wasBound && (entry->caller != storage || entry->AbsSize() != size || entry->type != type);
  entry->Reset();
  entry->type = type;
  entry->caller = storage;
  // The negative sign marks caller storage: 24 bytes are kept as -24, and AbsSize gives 24 back.
  entry->size = -size;
  if (wasEmpty)
    NotifyLocked(record, kNotifyAdded, atom, index);
  else if (rebound)
    NotifyLocked(record, kNotifyRebound, atom, index);
  NotifyLocked(Find(atom), kNotifyChanged, atom, index);
  return kOk;
}

// The set's lock stays held until the matching EndEnum, which must come from the same thread. The
// depth allows nesting and makes GetPropPointer and LockProp refuse write access meanwhile.
std::int32_t PropertySet::BeginEnum() {
  lock_.Lock();
  ++enumDepth_;
  return kOk;
}

std::int32_t PropertySet::EndEnum() {
  if (enumDepth_ == 0)
    return QDReportError(kErrTooManyEndEnum, __FILE__, __LINE__, "Too many EndEnum() calls");
  --enumDepth_;
  lock_.Unlock();
  return kOk;
}

// The position is resolved before GetProp takes the lock, so the caller should already hold it, as
// between BeginEnum and EndEnum. Adding or removing a property shifts the positions after it.
std::int32_t PropertySet::GetPropByIndex(std::int32_t propertyIndex, QDAtom* type, std::int32_t index,
                                         QDAtom* atom, void* buffer, std::int32_t* size) {
  if (propertyIndex < 0 || propertyIndex >= static_cast<std::int32_t>(properties_.size()))
    return kErrIndexOutOfRange;
  const PropertyRecord& record = *properties_[static_cast<std::size_t>(propertyIndex)];
  if (LockHeldExclusively(record)) return kErrLocked;
  const std::int32_t r = GetProp(type, index, record.atom, buffer, size);
  if (r == kOk && atom != nullptr) *atom = record.atom;
  return r;
}

std::int32_t PropertySet::GetPropInfo(std::int32_t propertyIndex, std::int32_t* entryCount, QDAtom* atom) {
  if (propertyIndex < 0 || propertyIndex >= static_cast<std::int32_t>(properties_.size()))
    return kErrIndexOutOfRange;
  const PropertyRecord& record = *properties_[static_cast<std::size_t>(propertyIndex)];
  if (entryCount != nullptr) *entryCount = record.EntryCount();
  if (atom != nullptr) *atom = record.atom;
  return kOk;
}

// Each call with true needs a matching call with false on the same thread.
std::int32_t PropertySet::Lock(bool take) {
  if (take)
    lock_.Lock();
  else
    lock_.Unlock();
  return kOk;
}

// Hands out the address of a value and pins its entry; each success must be paired with
// ReleasePropPointer for the same atom and index. The default entry cannot be reached this way, as
// index -1 is out of range.
std::int32_t PropertySet::GetPropPointer(std::uint32_t mode, QDAtom* type, std::int32_t index, QDAtom atom,
                                         void** pointer, std::int32_t* size) {
  const bool write = (mode & kAccessWrite) != 0;
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = Find(atom);
  if (write && ((flags_ & 1u) || (record != nullptr && record->ReadOnly()))) return kErrReadOnly;
  if (write && enumDepth_ != 0) return kErrEnumOpen;
  if (record == nullptr) return kErrNoSuchProperty;
  if (write && LockHeld(*record)) return kErrLockNotAvailable;
  if (index < 0 || index >= record->EntryCount()) return kErrIndexOutOfRange;
  ValueEntry* entry = record->entries[static_cast<std::size_t>(index)].get();
  if (entry == nullptr || entry->type == 0) return kErrNoValue;
  // Child sets are not exposed as raw bytes, since overwriting the pointer would upset the
  // reference the entry owns; GetChildSet returns them instead.
  if (entry->type == ValueEntry::kTypeIdPropertySet) return kErrBoundTypeMismatch;
  if (type != nullptr) *type = entry->type;
  if (size != nullptr) *size = entry->AbsSize();
  if (pointer != nullptr) *pointer = entry->Data();
  // The pin keeps the entry from being removed or rebound, and the reference keeps the whole set
  // alive while the pointer is in use.
  ++entry->pins;
  AddRef();
  return kOk;
}

std::int32_t PropertySet::ReleasePropPointer(std::int32_t index, QDAtom atom) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    PropertyRecord* record = Find(atom);
    if (record == nullptr) return kErrNoSuchProperty;
    if (index < 0 || index >= record->EntryCount()) return kErrIndexOutOfRange;
    ValueEntry* entry = record->entries[static_cast<std::size_t>(index)].get();
    if (entry == nullptr || entry->type == 0) return kErrNoValue;
    if (entry->pins == 0) return kErrNotPinned;
    --entry->pins;
  }
  // Done after the lock is left, because this may be the last reference and would destroy the lock
  // along with the set.
  Release();
  return kOk;
}

// Takes the lock of one property, making its lock object on first use. The set's lock is held only
// while the record is looked up, not while waiting for the property.
std::int32_t PropertySet::LockProp(std::uint32_t mode, IPropertyLock** holder, QDAtom* type,
                                   std::int32_t index, QDAtom atom, void** pointer, std::int32_t* size) {
  if (holder != nullptr) *holder = nullptr;
  const bool exclusive = (mode & kAccessWrite) != 0;
  PropertyLock* lock = nullptr;
  PropertyRecord* record = nullptr;
  bool created = false;
  // Fails at once instead of waiting when another thread is inside the set.
  if (!lock_.TryLock()) return kErrLockNotAvailable;
  {
    // Leaves the set's lock on each early return below as well as at the end of the block.
    struct Leave {
      qd::os::CriticalSection& s;
      ~Leave() { s.Unlock(); }
    } leave{lock_};
    if (exclusive && (flags_ & 1u)) return kErrReadOnly;
    if (exclusive && enumDepth_ != 0) return kErrEnumOpen;
    record = Find(atom);
    if (record == nullptr) return kErrNoSuchProperty;
    if (exclusive && record->ReadOnly()) return kErrReadOnly;
    if (record->lock == nullptr) {
      PropertyLock* fresh = PropertyLock::Create();
      if (fresh == nullptr) return kErrOutOfMemory;
      // The first hold is taken without waiting: nobody else can know the
      // object yet.
      fresh->Init(this, record, !exclusive);
      record->lock = fresh;
      lock = fresh;
      created = true;
    } else {
      lock = record->lock;
      // Keep the record (and its lock object) from being deleted while this
      // caller waits for the lock without holding the set's lock.
      ++record->pendingLockers;
    }
  }
  std::int32_t result = kOk;
  if (!created) {
    // Waits without the set's lock, so that other threads, among them the current holder, can go
    // on using the set.
    result = lock->Acquire(mode);
    qd::os::CriticalSectionLock hold(lock_);
    --record->pendingLockers;
  }
  if (result != kOk) return result;
  // Index -1 locks the property without asking for an entry, and the type, pointer and size
  // outputs are then left untouched.
  if (index != -1) {
    QDAtom t = 0;
    void* p = nullptr;
    std::int32_t s = 0;
    lock->GetEntryPointer(&t, index, &p, &s);
    if (type != nullptr) *type = t;
    if (pointer != nullptr) *pointer = p;
    if (size != nullptr) *size = s;
  }
  if (holder != nullptr) *holder = lock;  // carries the hold's reference
  return kOk;
}

// Atom 0 checks every property, pins included. For one atom, index -1 checks the pins of all its
// entries and the default one, while another index checks that entry alone; an index past the end
// counts as unlocked.
std::int32_t PropertySet::CheckUnlocked(std::int32_t index, QDAtom atom) {
  qd::os::CriticalSectionLock hold(lock_);
  if (atom == 0) {
    for (const auto& record : properties_)
      if (LockHeld(*record) || AnyPinned(*record)) return kErrLocked;
    return kOk;
  }
  PropertyRecord* record = Find(atom);
  if (record == nullptr) return kErrNoSuchProperty;
  if (LockHeld(*record)) return kErrLocked;
  if (index == -1) return AnyPinned(*record) ? kErrLocked : kOk;
  if (index >= 0 && index < record->EntryCount()) {
    const auto& e = record->entries[static_cast<std::size_t>(index)];
    if (e && e->pins != 0) return kErrLocked;
  }
  return kOk;
}

// Atom 0 listens to the whole set, another atom to that property, whose record is created if
// needed. The set takes a reference on itself but none on the listener, so the listener must stay
// alive until it is unadvised.
std::int32_t PropertySet::Advise(PropertyNotification* listener, std::uint32_t cookie, QDAtom atom,
                                 std::uint32_t /*flags*/) {
  if (atom < 0) return kErrInvalidAtom;
  if (listener == nullptr) return kErrInvalidArgument;
  qd::os::CriticalSectionLock hold(lock_);
  std::vector<Registration>* list = &setListeners_;
  if (atom != 0) {
    PropertyRecord* record = FindOrCreate(atom);
    if (record == nullptr) return kErrOutOfMemory;
    list = &record->listeners;
  }
  try {
    list->push_back({listener, cookie});
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  AddRef();
  return kOk;
}

// Removes the first registration of the listener and ignores the cookie, so a listener advised
// twice needs two calls. An unknown listener is not an error.
std::int32_t PropertySet::Unadvise(PropertyNotification* listener, QDAtom atom, std::uint32_t /*flags*/) {
  if (atom < 0) return kErrInvalidAtom;
  bool removed = false;
  {
    qd::os::CriticalSectionLock hold(lock_);
    std::vector<Registration>* list = &setListeners_;
    if (atom != 0) {
      PropertyRecord* record = FindOrCreate(atom);
      if (record == nullptr) return kErrOutOfMemory;
      list = &record->listeners;
    }
    auto it = std::find_if(list->begin(), list->end(),
                           [&](const Registration& r) { return r.listener == listener; });
    if (it != list->end()) {
      list->erase(it);
      removed = true;
    }
  }
  // Outside the lock's scope, as this may destroy the set.
  if (removed) Release();
  return kOk;
}

std::int32_t PropertySet::Notify(std::int32_t kind, QDAtom atom, std::int32_t index) {
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = Find(atom);
  if (record == nullptr) return kErrNoSuchProperty;
  if (kind < kNotifyAdded || kind > kNotifyRemoved) return kErrInvalidArgument;
  NotifyLocked(record, kind, atom, index);
  return kOk;
}

std::int32_t PropertySet::GetPropCount() { return static_cast<std::int32_t>(properties_.size()); }

// Returns 0 when found and 1 when not, with both outputs set to -1. The position is valid for
// GetPropAt and GetEntryAt until a property is added or removed.
std::int32_t PropertySet::FindProp(QDAtom atom, std::int32_t* propertyIndex, std::int32_t* entryCount) {
  qd::os::CriticalSectionLock hold(lock_);
  std::size_t position = 0;
  PropertyRecord* record = Find(atom, &position);
  if (record == nullptr) {
    if (propertyIndex != nullptr) *propertyIndex = -1;
    if (entryCount != nullptr) *entryCount = -1;
    return 1;
  }
  if (propertyIndex != nullptr) *propertyIndex = static_cast<std::int32_t>(position);
  if (entryCount != nullptr) *entryCount = record->EntryCount();
  return 0;
}

std::int32_t PropertySet::GetPropAt(std::int32_t propertyIndex, QDAtom* atom, std::int32_t* entryCount) {
  qd::os::CriticalSectionLock hold(lock_);
  return GetPropInfo(propertyIndex, entryCount, atom);
}

// Describes exactly the slot asked for: unlike GetProp, a gap gives kErrNoValue without falling
// back to the default entry.
std::int32_t PropertySet::GetEntryAt(std::int32_t propertyIndex, std::int32_t index, QDAtom* type,
                                     std::int32_t* size) {
  qd::os::CriticalSectionLock hold(lock_);
  if (propertyIndex < 0 || propertyIndex >= static_cast<std::int32_t>(properties_.size()))
    return kErrIndexOutOfRange;
  const PropertyRecord& record = *properties_[static_cast<std::size_t>(propertyIndex)];
  if (index < 0 || index >= record.EntryCount()) return kErrIndexOutOfRange;
  const ValueEntry* entry = record.entries[static_cast<std::size_t>(index)].get();
  if (entry == nullptr) return kErrNoValue;
  if (type != nullptr) *type = entry->type;
  if (size != nullptr) *size = entry->AbsSize();
  return kOk;
}

// The caller owns the returned reference and must release it. It is added under the lock, before
// another thread could replace the value and drop the child.
IPropertySet* PropertySet::GetChildSet(QDAtom atom, std::int32_t index) {
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = Find(atom);
  if (record == nullptr || index < 0 || index >= record->EntryCount()) return nullptr;
  const ValueEntry* entry = record->entries[static_cast<std::size_t>(index)].get();
  if (entry == nullptr) return nullptr;
  IPropertySet* child = entry->Child();
  if (child != nullptr) child->AddRef();
  return child;
}

// Reads entry 0 as text and returns the number of characters copied, without the terminator. A
// missing or non-text value returns 0 and leaves the buffer untouched, whereas empty text returns
// 0 and writes a terminator.
std::int32_t PropertySet::GetWideString(QDAtom atom, char16_t* buffer, std::int32_t bufferBytes) {
  if (buffer == nullptr || bufferBytes < 2) return 0;
  qd::os::CriticalSectionLock hold(lock_);
  PropertyRecord* record = Find(atom);
  if (record == nullptr || record->entries.empty() || !record->entries[0]) return 0;
  const ValueEntry& entry = *record->entries[0];
  // One unit is kept for the terminator: a 10-byte buffer holds 5 units, so at most 4 are copied
  // and the terminator lands in buffer[4] at the latest.
  const std::int32_t limit = bufferBytes / 2 - 1;
  std::u16string text;
  if (entry.type == kTypeWcString) {
    text.assign(static_cast<const char16_t*>(entry.Data()), static_cast<std::size_t>(entry.AbsSize() / 2));
  } else if (entry.type == kTypeString) {
    text = yulcore::ToUTF16(
        std::string_view(static_cast<const char*>(entry.Data()), static_cast<std::size_t>(entry.AbsSize())));
  } else {
    return 0;
  }
  // Stop at an embedded terminator as the text would when read as a C string.
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  const std::int32_t n = std::min<std::int32_t>(limit, static_cast<std::int32_t>(text.size()));
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n) * 2);
  buffer[n] = 0;
  return n;
}

// Locks in address order whichever way the sets are passed, so two threads pairing the same sets
// cannot each hold one and wait for the other. std::less gives a total order even for unrelated
// pointers. The same set given twice is locked once.
SetPairLock::SetPairLock(PropertySet* a, PropertySet* b) {
  if (std::less<PropertySet*>()(b, a)) std::swap(a, b);
  first_ = a;
  second_ = b;
  first_->SetLock().Lock();
  if (second_ != first_) second_->SetLock().Lock();
}

SetPairLock::~SetPairLock() {
  if (second_ != first_) second_->SetLock().Unlock();
  first_->SetLock().Unlock();
}

namespace {

// Converted to IPropertySet before becoming void*, so that casting the void* back to that
// interface gives the right address.
void* NewPropertySet() { return static_cast<IPropertySet*>(new (std::nothrow) PropertySet); }

}  // namespace

void RegisterQDPropertySetClass() {
  // Both statics are initialised on the first call only, so repeated calls register nothing more.
  // The factory must be static because its address is handed to the registry.
  static ClassFactory factory(kCLSID_QDPropertySet, kIID_IPropertySet, &NewPropertySet);
  static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
  (void)registered;
}

// Registers the class first, so callers need no setup of their own. Returns null on failure;
// otherwise the caller owns the returned reference.
IPropertySet* CreatePropertySet() {
  void* object = nullptr;
  RegisterQDPropertySetClass();
  if (QDCoCreateInstance(kCLSID_QDPropertySet, kIID_IPropertySet, &object) != com::S_OK) return nullptr;
  return static_cast<IPropertySet*>(object);
}

}  // namespace qd::property
