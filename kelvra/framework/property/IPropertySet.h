#pragma once

#include <cstdint>

#include "com/Stream.h"
#include "com/Unknown.h"
#include "framework/property/Atom.h"
#include "framework/property/FrameworkClassIds.h"

namespace qd::property {

class IPropertySet;
class IPropertyLock;

// Size of a child-set or pointer value: the interface pointer itself.
inline constexpr std::int32_t kPointerValueSize = static_cast<std::int32_t>(sizeof(void*));

// Listener of a property set's changes. Calls arrive on the writing thread
// while the set's lock is held.
class PropertyNotification {
 public:
  virtual ~PropertyNotification() = default;
  virtual void OnPropertyAdded(IPropertySet* set, QDAtom atom, std::int32_t index, std::uint32_t cookie);
  virtual void OnPropertyRebound(IPropertySet* set, QDAtom atom, std::int32_t index, std::uint32_t cookie);
  virtual void OnPropertyChanged(IPropertySet* set, QDAtom atom, std::int32_t index, std::uint32_t cookie);
  virtual void OnPropertyRemoved(IPropertySet* set, QDAtom atom, std::int32_t index, std::uint32_t cookie);
};

// Notification kinds of Notify.
enum NotificationKind : std::int32_t {
  kNotifyAdded = 1,
  kNotifyRebound = 2,
  kNotifyChanged = 3,
  kNotifyRemoved = 4,
};

struct PropertySetState {
  std::uint32_t flags = 0;  // bit 0: has properties; bit 1: some state bit set
  std::uint32_t propertyCount = 0;
  std::uint32_t stateBits = 0;  // 1 read-only, 2 enumeration open, 4 set-wide listeners
};

// Flags of CopyFrom.
enum CopyFlags : std::uint32_t {
  kCopyOverwrite = 1,
  kCopyClearFirst = 2,
  kCopyDeep = 4,
};

// Flags of LoadBinary.
enum BinaryLoadFlags : std::uint32_t {
  kLoadStructureOnly = 1,  // create the properties and their read-only flags, no values
  kLoadSignatureRead = 2,  // CheckSignature has taken the first 16 bytes already
  kLoadClearFirst = 4,     // Clear the set first
  kLoadIntoEmpty = 8,      // the set is known to be empty
  kLoadChildSets = 0x10,   // read the child images that follow
};

// Modes of GetPropPointer and LockProp.
enum AccessMode : std::uint32_t {
  kAccessWrite = 2,   // write access; for LockProp an exclusive hold
  kAccessNoWait = 4,  // LockProp: fail instead of waiting
};

// A set of typed values keyed by atoms. Each property holds an ordered list of
// entries; a value may be a child set, so sets nest into trees.
class IPropertySet : public com::IUnknown {
 public:
  virtual std::int32_t GetState(PropertySetState* state) = 0;
  virtual std::int32_t CopyFrom(IPropertySet* source, std::uint32_t flags) = 0;
  virtual std::int32_t Clear() = 0;
  virtual std::int32_t RemoveProp(QDAtom atom, std::int32_t first, std::int32_t last, bool erase) = 0;
  virtual std::int32_t SetReadOnly(QDAtom atom, bool readOnly) = 0;
  virtual std::int32_t HasValues() = 0;
  virtual std::int32_t CheckSignature(const unsigned char signature[16]) = 0;
  // The binary form that begins with "QDPROPST" (flags: see BinaryLoadFlags).
  virtual std::int32_t LoadBinary(com::IStream* stream, std::uint32_t flags) = 0;
  virtual std::int32_t SaveBinary(com::IStream* stream) = 0;
  virtual std::int32_t SetProp(QDAtom type, std::int32_t index, QDAtom atom, const void* data,
                               std::int32_t size) = 0;
  virtual std::int32_t GetProp(QDAtom* type, std::int32_t index, QDAtom atom, void* buffer,
                               std::int32_t* size) = 0;
  virtual std::int32_t AssignReadOnlyProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                                          std::int32_t size) = 0;
  virtual std::int32_t AssignProp(QDAtom type, std::int32_t index, QDAtom atom, void* storage,
                                  std::int32_t size) = 0;
  virtual std::int32_t BeginEnum() = 0;
  virtual std::int32_t EndEnum() = 0;
  virtual std::int32_t GetPropByIndex(std::int32_t propertyIndex, QDAtom* type, std::int32_t index,
                                      QDAtom* atom, void* buffer, std::int32_t* size) = 0;
  virtual std::int32_t GetPropInfo(std::int32_t propertyIndex, std::int32_t* entryCount, QDAtom* atom) = 0;
  virtual std::int32_t Compare(IPropertySet* other, std::int32_t* result) = 0;
  virtual std::int32_t Lock(bool take) = 0;
  virtual std::int32_t GetPropPointer(std::uint32_t mode, QDAtom* type, std::int32_t index, QDAtom atom,
                                      void** pointer, std::int32_t* size) = 0;
  virtual std::int32_t ReleasePropPointer(std::int32_t index, QDAtom atom) = 0;
  // Takes a hold of the property's lock. When `holder` is given it receives
  // the lock object with the hold's reference: releasing it gives the hold
  // back. Without it the hold is given back through the lock object that a
  // later call hands out, or never.
  virtual std::int32_t LockProp(std::uint32_t mode, IPropertyLock** holder, QDAtom* type, std::int32_t index,
                                QDAtom atom, void** pointer, std::int32_t* size) = 0;
  virtual std::int32_t CheckUnlocked(std::int32_t index, QDAtom atom) = 0;
  virtual std::int32_t Advise(PropertyNotification* listener, std::uint32_t cookie, QDAtom atom,
                              std::uint32_t flags) = 0;
  virtual std::int32_t Unadvise(PropertyNotification* listener, QDAtom atom, std::uint32_t flags) = 0;
  virtual std::int32_t Notify(std::int32_t kind, QDAtom atom, std::int32_t index) = 0;
  virtual std::int32_t GetPropCount() = 0;
  virtual std::int32_t FindProp(QDAtom atom, std::int32_t* propertyIndex, std::int32_t* entryCount) = 0;
  virtual std::int32_t GetPropAt(std::int32_t propertyIndex, QDAtom* atom, std::int32_t* entryCount) = 0;
  virtual std::int32_t UpdateFrom(IPropertySet* other, std::int32_t levels) = 0;
  virtual std::int32_t GetEntryAt(std::int32_t propertyIndex, std::int32_t index, QDAtom* type,
                                  std::int32_t* size) = 0;
  virtual IPropertySet* GetChildSet(QDAtom atom, std::int32_t index) = 0;
  virtual std::int32_t GetWideString(QDAtom atom, char16_t* buffer, std::int32_t bufferBytes) = 0;
  virtual std::int32_t Merge(IPropertySet* source) = 0;

 protected:
  ~IPropertySet() = default;
};

// Creates an empty property set through the class registry (count 1), or null.
IPropertySet* CreatePropertySet();

}  // namespace qd::property
