#include "framework/property/PropertyLock.h"

#include <new>

#include "framework/property/ClassFactory.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/FrameworkClassIds.h"
#include "framework/property/PropertySet.h"
#include "framework/property/ResultCodes.h"

namespace qd::property {

namespace {

void* NewPropertyLock() { return static_cast<IPropertyLock*>(new (std::nothrow) PropertyLock); }

}  // namespace

void RegisterQDPropertyLockClass() {
  static ClassFactory factory(kCLSID_QDPropertyLock, kIID_IPropertyLock, &NewPropertyLock);
  static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
  (void)registered;
}

PropertyLock* PropertyLock::Create() {
  RegisterQDPropertyLockClass();
  void* object = nullptr;
  if (QDCoCreateInstance(kCLSID_QDPropertyLock, kIID_IPropertyLock, &object) != com::S_OK) return nullptr;
  return static_cast<PropertyLock*>(static_cast<IPropertyLock*>(object));
}

PropertyLock::PropertyLock() = default;
PropertyLock::~PropertyLock() = default;

com::HRESULT PropertyLock::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IPropertyLock) {
    *object = static_cast<IPropertyLock*>(this);
    AddRef();
    return com::S_OK;
  }
  if (iid == kIID_IPropertySet && set_ != nullptr) {
    set_->AddRef();
    *object = static_cast<IPropertySet*>(set_);
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t PropertyLock::AddRef() { return static_cast<std::uint32_t>(++count_); }

std::uint32_t PropertyLock::Release() {
  if (count_.load() > 1) {
    // A hold is given back, and with it the hold's reference to the set. The
    // set is released last: if that was its final reference, the set deletes
    // its records and this object with them.
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (sharedHolders_ > 0) {
        --sharedHolders_;
      } else if (exclusiveDepth_ > 0) {
        if (--exclusiveDepth_ == 0) exclusiveOwner_ = std::thread::id{};
      }
    }
    released_.notify_all();
    PropertySet* set = set_;
    const std::uint32_t left = static_cast<std::uint32_t>(--count_);
    if (set != nullptr) set->Release();
    return left;
  }
  // The creation reference: only the set's record deletion gives it back.
  RecordDeleted();
  return 0;
}

// The record owns the creation reference and the set owns the record, so the
// lock holds no reference to the set for it: otherwise a set whose property
// was ever locked could never be freed. Holds keep the set alive instead.
void PropertyLock::RecordDeleted() {
  record_ = nullptr;
  set_ = nullptr;
  delete this;
}

bool PropertyLock::HeldExclusively() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return exclusiveDepth_ > 0;
}

std::int32_t PropertyLock::GetEntryCount(std::int32_t* count) {
  if (count == nullptr) return kErrInvalidArgument;
  *count = record_ != nullptr ? record_->EntryCount() : 0;
  return kOk;
}

std::int32_t PropertyLock::GetEntryPointer(QDAtom* type, std::int32_t index, void** pointer,
                                           std::int32_t* size) {
  if (type != nullptr) *type = 0;
  if (pointer != nullptr) *pointer = nullptr;
  if (size != nullptr) *size = 0;
  if (record_ == nullptr || index < 0 || index >= record_->EntryCount()) return kErrIndexOutOfRange;
  ValueEntry* entry = record_->entries[static_cast<std::size_t>(index)].get();
  if (entry == nullptr || entry->type == 0) return kErrNoValue;
  if (type != nullptr) *type = entry->type;
  if (pointer != nullptr) *pointer = entry->Data();
  if (size != nullptr) *size = entry->AbsSize();
  return kOk;
}

std::int32_t PropertyLock::GetLockState(std::uint32_t* state) {
  if (state == nullptr) return kErrInvalidArgument;
  std::lock_guard<std::mutex> guard(mutex_);
  if (count_.load() < 2)
    *state = kLockFree;
  else
    *state = sharedHolders_ > 0 ? kLockShared : kLockExclusive;
  return kOk;
}

std::int32_t PropertyLock::Init(PropertySet* set, PropertyRecord* record, bool shared) {
  set->AddRef();  // the first hold's reference
  set_ = set;
  record_ = record;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (shared) {
      sharedHolders_ = 1;
    } else {
      exclusiveDepth_ = 1;
      exclusiveOwner_ = std::this_thread::get_id();
    }
  }
  ++count_;
  return kOk;
}

std::int32_t PropertyLock::Acquire(std::uint32_t mode) {
  const bool noWait = (mode & kAccessNoWait) != 0;
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  if (mode & kAccessWrite) {
    auto free = [&] { return (exclusiveDepth_ == 0 && sharedHolders_ == 0) || exclusiveOwner_ == me; };
    if (!free()) {
      if (noWait) return kErrLockNotAvailable;
      released_.wait(guard, free);
    }
    ++exclusiveDepth_;
    exclusiveOwner_ = me;
  } else {
    auto free = [&] { return exclusiveDepth_ == 0 || exclusiveOwner_ == me; };
    if (!free()) {
      if (noWait) return kErrLockNotAvailable;
      released_.wait(guard, free);
    }
    ++sharedHolders_;
  }
  ++count_;
  if (set_ != nullptr) set_->AddRef();  // the hold's reference
  return kOk;
}

}  // namespace qd::property
