#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/PropertyRecord.h"
#include "framework/property/RefCounted.h"

namespace qd::property {

// The framework's property set: properties sorted by atom, each with its
// entries, listeners, flags and lock. Every operation that touches the content
// takes the set's recursive lock; listeners are called on the writing thread
// with that lock held.
class PropertySet : public IPropertySet, public qd::RefCounted {
 public:
  PropertySet();

  // IUnknown
  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // IPropertySet
  std::int32_t GetState(PropertySetState* state) override;
  std::int32_t CopyFrom(IPropertySet* source, std::uint32_t flags) override;
  std::int32_t Clear() override;
  std::int32_t RemoveProp(QDAtom atom, std::int32_t first, std::int32_t last, bool erase) override;
  std::int32_t SetReadOnly(QDAtom atom, bool readOnly) override;
  std::int32_t HasValues() override;
  std::int32_t CheckSignature(const unsigned char signature[16]) override;
  std::int32_t LoadBinary(com::IStream* stream, std::uint32_t flags) override;
  std::int32_t SaveBinary(com::IStream* stream) override;
  std::int32_t SetProp(QDAtom type, std::int32_t index, QDAtom atom, const void* data,
                       std::int32_t size) override;
  std::int32_t GetProp(QDAtom* type, std::int32_t index, QDAtom atom, void* buffer,
                       std::int32_t* size) override;
  std::int32_t AssignReadOnlyProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                                  std::int32_t size) override;
  std::int32_t AssignProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                          std::int32_t size) override;
  std::int32_t BeginEnum() override;
  std::int32_t EndEnum() override;
  std::int32_t GetPropByIndex(std::int32_t propertyIndex, QDAtom* type, std::int32_t index, QDAtom* atom,
                              void* buffer, std::int32_t* size) override;
  std::int32_t GetPropInfo(std::int32_t propertyIndex, std::int32_t* entryCount, QDAtom* atom) override;
  std::int32_t Compare(IPropertySet* other, std::int32_t* result) override;
  std::int32_t Lock(bool take) override;
  std::int32_t GetPropPointer(std::uint32_t mode, QDAtom* type, std::int32_t index, QDAtom atom,
                              void** pointer, std::int32_t* size) override;
  std::int32_t ReleasePropPointer(std::int32_t index, QDAtom atom) override;
  std::int32_t LockProp(std::uint32_t mode, IPropertyLock** holder, QDAtom* type, std::int32_t index,
                        QDAtom atom, void** pointer, std::int32_t* size) override;
  std::int32_t CheckUnlocked(std::int32_t index, QDAtom atom) override;
  std::int32_t Advise(PropertyNotification* listener, std::uint32_t cookie, QDAtom atom,
                      std::uint32_t flags) override;
  std::int32_t Unadvise(PropertyNotification* listener, QDAtom atom, std::uint32_t flags) override;
  std::int32_t Notify(std::int32_t kind, QDAtom atom, std::int32_t index) override;
  std::int32_t GetPropCount() override;
  std::int32_t FindProp(QDAtom atom, std::int32_t* propertyIndex, std::int32_t* entryCount) override;
  std::int32_t GetPropAt(std::int32_t propertyIndex, QDAtom* atom, std::int32_t* entryCount) override;
  std::int32_t UpdateFrom(IPropertySet* other, std::int32_t levels) override;
  std::int32_t GetEntryAt(std::int32_t propertyIndex, std::int32_t index, QDAtom* type,
                          std::int32_t* size) override;
  IPropertySet* GetChildSet(QDAtom atom, std::int32_t index) override;
  std::int32_t GetWideString(QDAtom atom, char16_t* buffer, std::int32_t bufferBytes) override;
  std::int32_t Merge(IPropertySet* source) override;

  // The last signature CheckSignature (or a binary load) looked at.
  const unsigned char* LastSignature() const { return signature_; }

  // Highest entry index a property may have. Indices are refused beyond it so
  // a stray number cannot make the set allocate gigabytes.
  static constexpr std::int32_t kMaxEntryIndex = (1 << 20) - 1;

  // The set's own lock, for operations that hold two sets.
  qd::os::CriticalSection& SetLock() { return lock_; }

  // Called by a property lock object when its record lets go of it.
  void DetachLock(PropertyRecord* record);

 protected:
  ~PropertySet() override;

 private:
  friend class PropertyLock;
  friend class SetPairLock;

  // Finds the record of `atom`, or null; `position` gets the index of the
  // record or the insertion point.
  PropertyRecord* Find(QDAtom atom, std::size_t* position = nullptr);
  PropertyRecord* FindOrCreate(QDAtom atom);
  void DeleteRecord(std::size_t position);
  // Deletes a record without touching the set's count (destruction).
  void DeleteRecordQuietly(std::size_t position);
  // Returns the entry slot at `index`, creating it (and gaps before it) when
  // needed; -1 selects the default entry.
  ValueEntry* EntryForWrite(PropertyRecord& record, std::int32_t index, bool* wasEmpty);
  static bool LockHeld(const PropertyRecord& record);
  static bool LockHeldExclusively(const PropertyRecord& record);
  static bool AnyPinned(const PropertyRecord& record);
  // CopyFrom into a set that holds nothing yet, both locks held: returns
  // kNotCopied when the set or the source needs the general path.
  static constexpr std::int32_t kNotCopied = 1;
  std::int32_t CopyIntoEmpty(const PropertySet& source);
  // Copies one value into a slot for Merge, merging child sets.
  std::int32_t MergeEntry(ValueEntry& destination, const ValueEntry& source);
  void NotifyLocked(PropertyRecord* record, std::int32_t kind, QDAtom atom, std::int32_t index);
  std::int32_t ReadEntry(const ValueEntry& entry, QDAtom* type, void* buffer, std::int32_t* size);
  // The binary form, one image and its children; the reader checks every
  // count and offset against the stream's length.
  std::int32_t CheckSavable(int depth);
  std::int32_t SaveImage(com::IStream* stream);
  std::int32_t LoadImage(com::IStream* stream, std::uint32_t flags, int depth);

  qd::os::CriticalSection lock_;
  std::uint32_t flags_ = 0;
  std::uint32_t enumDepth_ = 0;
  // The records a copy into this empty set built, side by side in one
  // allocation (the set's records point into it); declared before the
  // records so that it outlives them.
  std::unique_ptr<unsigned char[]> recordBlock_;
  std::vector<RecordPtr> properties_;
  std::vector<Registration> setListeners_;
  unsigned char signature_[16] = {};
};

// Holds the locks of two sets, always in the same order (by address), so two
// threads combining the same sets in opposite directions cannot deadlock.
class SetPairLock {
 public:
  SetPairLock(PropertySet* a, PropertySet* b);
  ~SetPairLock();
  SetPairLock(const SetPairLock&) = delete;
  SetPairLock& operator=(const SetPairLock&) = delete;

 private:
  PropertySet* first_;
  PropertySet* second_;
};

// The framework's registrar of the property set class.
void RegisterQDPropertySetClass();

}  // namespace qd::property
