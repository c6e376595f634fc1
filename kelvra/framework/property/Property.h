#pragma once

// Typed members bound to one value of a property set. A member keeps its value
// either inside the set's storage (attached: reads and writes go straight to
// the entry, which stays pinned) or in its own storage kept fresh by the set's
// change notifications (local mode). Strings and child sets always use local
// mode. Members live on the thread that owns their object.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "framework/property/IPropertySet.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"

namespace qd::property {

// Moves values of one type between a member and a set.
template <typename T, QDAtom Code>
struct PropertyTraits {
  static_assert(std::is_trivially_copyable_v<T>, "attachable members hold plain values");

  // Points `field` at the entry's storage. Without `load` the member's value
  // goes into the set (creating the entry when needed); with `load` the set's
  // value stays and a missing entry is reported.
  static std::int32_t Attach(T*& field, T* own, IPropertySet* set, std::int32_t index, QDAtom atom,
                             bool load) {
    std::int32_t r = Pin(field, set, index, atom);
    if ((r == kErrNoSuchProperty || r == kErrNoValue) && !load) {
      r = set->SetProp(Code, index, atom, own, sizeof(T));
      if (r != kOk) return r;
      return Pin(field, set, index, atom);
    }
    if (r == kOk && !load) {
      std::memcpy(static_cast<void*>(field), own, sizeof(T));
      set->Notify(kNotifyChanged, atom, index);
    }
    return r;
  }

  static std::int32_t Publish(T* field, T* own, IPropertySet* set, std::int32_t index, QDAtom atom) {
    if (set == nullptr) return kErrInvalidArgument;
    if (field == own) return set->SetProp(Code, index, atom, own, sizeof(T));
    set->Notify(kNotifyChanged, atom, index);
    return kOk;
  }

 private:
  // Pins the entry for writing; an entry of another type or size is let go
  // again, so the member never reads bytes that are not a T.
  static std::int32_t Pin(T*& field, IPropertySet* set, std::int32_t index, QDAtom atom) {
    void* pointer = nullptr;
    QDAtom type = 0;
    std::int32_t size = 0;
    const std::int32_t r = set->GetPropPointer(kAccessWrite, &type, index, atom, &pointer, &size);
    if (r != kOk) return r;
    if (type != Code || size != static_cast<std::int32_t>(sizeof(T))) {
      set->ReleasePropPointer(index, atom);
      return kErrBoundTypeMismatch;
    }
    field = static_cast<T*>(pointer);
    return kOk;
  }
};

// Value and binding of a plain (attachable) member.
template <typename T, QDAtom Code, typename Traits = PropertyTraits<T, Code>>
class PropertyBase : public PropertyNotification {
 public:
  ~PropertyBase() override { Detach(false); }

  std::int32_t Bind(IPropertySet* set, bool load) {
    Detach(!load);
    if (set == nullptr) return kOk;
    set->AddRef();
    set_ = set;
    if (Traits::Attach(value_, &own_, set_, index_, atom_, load) == kOk) return kOk;
    if (const std::int32_t r = set_->Advise(this, 0, atom_, 4); r != kOk) return r;
    if (load && Refresh() == kOk) return kOk;
    if (const std::int32_t r = Publish(); r != kOk) return r;
    if (Traits::Attach(value_, &own_, set_, index_, atom_, load) == kOk) set_->Unadvise(this, atom_, 4);
    return kOk;
  }

  void Detach(bool keepValue) {
    if (set_ == nullptr) return;
    if (keepValue && value_ != &own_) std::memcpy(static_cast<void*>(&own_), value_, sizeof(T));
    set_->ReleasePropPointer(index_, atom_);
    value_ = &own_;
    set_->Unadvise(this, atom_, 4);
    set_->Release();
    set_ = nullptr;
  }

  std::int32_t Publish() { return Traits::Publish(value_, &own_, set_, index_, atom_); }

  std::int32_t Refresh() {
    if (set_ == nullptr) return kErrInvalidArgument;
    if (value_ != &own_) return kOk;
    QDAtom type = 0;
    std::int32_t size = sizeof(T);
    T fresh = own_;
    const std::int32_t r = set_->GetProp(&type, index_, atom_, &fresh, &size);
    if (r == kOk && type == Code && size == static_cast<std::int32_t>(sizeof(T))) own_ = fresh;
    return r;
  }

  void OnPropertyChanged(IPropertySet*, QDAtom, std::int32_t index, std::uint32_t) override {
    if (index == index_ && set_ != nullptr) Refresh();
  }

  bool Attached() const { return value_ != &own_; }
  IPropertySet* BoundSet() const { return set_; }

 protected:
  PropertyBase(QDAtom atom, const T& value, std::int32_t index) : own_(value), atom_(atom), index_(index) {}

  void Store(const T& value) {
    if (set_ == nullptr) {
      std::memcpy(static_cast<void*>(value_), &value, sizeof(T));
      return;
    }
    // An attached value lives in the set's storage, which other threads read
    // (copies, saves) under the set's lock: it is written under that lock too.
    IPropertySet* set = set_;
    set->Lock(true);
    std::memcpy(static_cast<void*>(value_), &value, sizeof(T));
    // Publish with this member's own notification suppressed: it must not
    // read back the value it has just written.
    set_ = nullptr;
    Traits::Publish(value_, &own_, set, index_, atom_);
    set_ = set;
    set->Lock(false);
  }

  T* value_ = &own_;
  T own_;
  QDAtom atom_;
  std::int32_t index_;
  IPropertySet* set_ = nullptr;
};

template <typename T, QDAtom Code, typename Traits = PropertyTraits<T, Code>>
class Property : public PropertyBase<T, Code, Traits> {
  using Base = PropertyBase<T, Code, Traits>;

 public:
  Property(QDAtom atom, const T& defaultValue, IPropertySet* set = nullptr, std::int32_t index = 0)
      : Base(atom, defaultValue, index) {
    Base::Bind(set, true);
  }
  Property(const Property&) = delete;

  Property& operator=(const T& value) {
    Base::Store(value);
    return *this;
  }
  const T& Get() const { return *Base::value_; }
  operator const T&() const { return *Base::value_; }
};

// Strings (8-bit STRING or UTF-16 WCSTRING) always keep a local copy.
template <typename S, QDAtom Code>
struct StringTraits {
  using Unit = typename S::value_type;

  static std::int32_t Write(const S& value, IPropertySet* set, std::int32_t index, QDAtom atom) {
    if (set == nullptr) return kErrInvalidArgument;
    static const Unit kEmpty[1] = {0};
    const void* data =
        value.empty() ? static_cast<const void*>(kEmpty) : static_cast<const void*>(value.data());
    return set->SetProp(Code, index, atom, data, static_cast<std::int32_t>(value.size() * sizeof(Unit)));
  }

  static std::int32_t Read(S& value, IPropertySet* set, std::int32_t index, QDAtom atom) {
    if (set == nullptr) return kErrInvalidArgument;
    set->Lock(true);
    QDAtom type = 0;
    std::int32_t size = 0;
    std::int32_t r = set->GetProp(&type, index, atom, nullptr, &size);
    if (r == kOk && type != Code) r = kErrWrongType;
    if (r == kOk) {
      S fresh;
      fresh.resize(static_cast<std::size_t>(size) / sizeof(Unit));
      if (size != 0) {
        std::int32_t got = static_cast<std::int32_t>(fresh.size() * sizeof(Unit));
        r = set->GetProp(&type, index, atom, fresh.data(), &got);
        fresh.resize(static_cast<std::size_t>(got) / sizeof(Unit));
      }
      if (r == kOk) value = std::move(fresh);
    }
    set->Lock(false);
    return r;
  }
};

// UTF-16 strings of a type that comes from another library (its layout is
// not ours to rely on): the characters cross through a plain buffer, and the
// member behaves as any UTF-16 string member.
template <typename S>
struct PropertyTraitsSTLUnsafe {
  static std::int32_t Write(const S& value, IPropertySet* set, std::int32_t index, QDAtom atom) {
    const std::u16string_view view(value);
    return StringTraits<std::u16string, kTypeWcString>::Write(std::u16string(view), set, index, atom);
  }

  static std::int32_t Read(S& value, IPropertySet* set, std::int32_t index, QDAtom atom) {
    std::u16string buffer{std::u16string_view(value)};
    const std::int32_t r = StringTraits<std::u16string, kTypeWcString>::Read(buffer, set, index, atom);
    if (r == kOk) value = S(buffer.data(), buffer.size());
    return r;
  }
};

template <typename S, QDAtom Code, typename Traits = StringTraits<S, Code>>
class StringProperty : public PropertyNotification {
 public:
  StringProperty(QDAtom atom, const S& defaultValue, IPropertySet* set = nullptr, std::int32_t index = 0)
      : own_(defaultValue), atom_(atom), index_(index) {
    Bind(set, true);
  }
  StringProperty(const StringProperty&) = delete;
  ~StringProperty() override { Unbind(); }

  std::int32_t Bind(IPropertySet* set, bool load) {
    Unbind();
    if (set == nullptr) return kOk;
    set->AddRef();
    set_ = set;
    if (const std::int32_t r = set_->Advise(this, 0, atom_, 4); r != kOk) return r;
    if (load && Traits::Read(own_, set_, index_, atom_) == kOk) return kOk;
    return Traits::Write(own_, set_, index_, atom_);
  }

  void Detach(bool /*keepValue*/) { Unbind(); }

  StringProperty& operator=(const S& value) {
    own_ = value;
    if (set_ != nullptr) {
      IPropertySet* set = set_;
      set_ = nullptr;
      Traits::Write(own_, set, index_, atom_);
      set_ = set;
    }
    return *this;
  }

  S Get() const {
    if (set_ == nullptr) return own_;
    set_->Lock(true);
    S copy = own_;
    set_->Lock(false);
    return copy;
  }

  void OnPropertyChanged(IPropertySet*, QDAtom, std::int32_t index, std::uint32_t) override {
    if (index == index_ && set_ != nullptr) Traits::Read(own_, set_, index_, atom_);
  }

 private:
  void Unbind() {
    if (set_ == nullptr) return;
    set_->Unadvise(this, atom_, 4);
    set_->Release();
    set_ = nullptr;
  }

  S own_;
  QDAtom atom_;
  std::int32_t index_;
  IPropertySet* set_ = nullptr;
};

using StringMember = StringProperty<std::string, kTypeString>;
using WideStringMember = StringProperty<std::u16string, kTypeWcString>;
template <typename S>
using ForeignWideStringMember = StringProperty<S, kTypeWcString, PropertyTraitsSTLUnsafe<S>>;

// A member that holds a counted reference to a child set stored in the set.
class ChildSetProperty : public PropertyNotification {
 public:
  ChildSetProperty(QDAtom atom, IPropertySet* set = nullptr, std::int32_t index = 0)
      : atom_(atom), index_(index) {
    Bind(set, true);
  }
  ChildSetProperty(const ChildSetProperty&) = delete;
  ~ChildSetProperty() override {
    Unbind();
    if (held_ != nullptr) held_->Release();
  }

  std::int32_t Bind(IPropertySet* set, bool load) {
    Unbind();
    if (set == nullptr) return kOk;
    set->AddRef();
    set_ = set;
    if (const std::int32_t r = set_->Advise(this, 0, atom_, 4); r != kOk) return r;
    if (load && Read() == kOk) return kOk;
    return Publish();
  }

  ChildSetProperty& operator=(IPropertySet* child) {
    if (child != nullptr) child->AddRef();
    if (held_ != nullptr) held_->Release();
    held_ = child;
    if (set_ != nullptr) {
      IPropertySet* set = set_;
      set_ = nullptr;
      set->SetProp(kTypePropertySet, index_, atom_, &held_, kPointerValueSize);
      set_ = set;
    }
    return *this;
  }

  IPropertySet* Get() const { return held_; }

  void OnPropertyChanged(IPropertySet*, QDAtom, std::int32_t index, std::uint32_t) override {
    if (index == index_ && set_ != nullptr) Read();
  }

 private:
  std::int32_t Publish() {
    if (set_ == nullptr) return kErrInvalidArgument;
    return set_->SetProp(kTypePropertySet, index_, atom_, &held_, kPointerValueSize);
  }
  std::int32_t Read() {
    QDAtom type = 0;
    IPropertySet* fresh = nullptr;
    std::int32_t size = kPointerValueSize;
    const std::int32_t r = set_->GetProp(&type, index_, atom_, &fresh, &size);
    if (r != kOk) return r;
    if (type != kTypePropertySet || size != kPointerValueSize) return kErrWrongType;
    if (held_ != nullptr) held_->Release();
    held_ = fresh;  // the read added the reference this member now holds
    return kOk;
  }
  void Unbind() {
    if (set_ == nullptr) return;
    set_->Unadvise(this, atom_, 4);
    set_->Release();
    set_ = nullptr;
  }

  IPropertySet* held_ = nullptr;
  QDAtom atom_;
  std::int32_t index_;
  IPropertySet* set_ = nullptr;
};

// The child sets stored at entries 0, 1, 2 ... of one property.
class PropertyVector : public PropertyNotification {
 public:
  explicit PropertyVector(QDAtom atom) : atom_(atom) {}
  PropertyVector(const PropertyVector&) = delete;
  ~PropertyVector() override {
    if (set_ != nullptr) set_->Release();
  }

  void Bind(IPropertySet* set) {
    if (set != nullptr) set->AddRef();
    if (set_ != nullptr) set_->Release();
    set_ = set;
    bound_ = true;
  }

  // A member bound to the child set at `index` (a null child is stored when
  // the entry is missing).
  std::unique_ptr<ChildSetProperty> operator[](std::int32_t index) const {
    return std::make_unique<ChildSetProperty>(atom_, set_, index);
  }

  // Entries the property has (0 when it does not exist).
  std::int32_t Count() const {
    if (set_ == nullptr) return 0;
    std::int32_t propertyIndex = 0, count = 0;
    return set_->FindProp(atom_, &propertyIndex, &count) == 0 ? count : 0;
  }

  void push_back(IPropertySet* child) {
    if (!bound_ || set_ == nullptr) return;
    set_->SetProp(kTypePropertySet, Count(), atom_, &child, kPointerValueSize);
  }

  // Hands out the child set for the next of several panels of one kind:
  // the stored child at `runningCount` while there is one (the settings of
  // an earlier session are reused), else a new empty set appended to the
  // vector. The vector's set holds the child; no reference is added for the
  // caller. `runningCount` goes up by one. Null (and no count) when unbound.
  IPropertySet* NextElement(std::int32_t& runningCount) {
    IPropertySet* child = ElementAt(runningCount);
    if (child != nullptr) ++runningCount;
    return child;
  }

  // The child set at `index` when one is stored there; otherwise a new empty
  // set stored in place of a null child, or appended when `index` lies past
  // the end. The vector's set holds the child; no reference is added for the
  // caller. Null when unbound.
  IPropertySet* ElementAt(std::int32_t index) {
    if (!bound_ || set_ == nullptr || index < 0) return nullptr;
    IPropertySet* child = nullptr;
    if (index < Count()) child = (*this)[index]->Get();
    if (child == nullptr) {
      IPropertySet* fresh = CreatePropertySet();
      if (fresh == nullptr) return nullptr;
      const std::int32_t at = index < Count() ? index : Count();
      const std::int32_t r = set_->SetProp(kTypePropertySet, at, atom_, &fresh, kPointerValueSize);
      fresh->Release();  // the set holds it now, or it is gone
      if (r != kOk) return nullptr;
      child = fresh;
    }
    return child;
  }

  void OnPropertyChanged(IPropertySet* set, QDAtom, std::int32_t index, std::uint32_t) override {
    if (set == set_ && index > highest_) highest_ = index;
  }

  std::int32_t Highest() const { return highest_; }

 private:
  QDAtom atom_;
  IPropertySet* set_ = nullptr;
  std::int32_t highest_ = -1;
  bool bound_ = false;
};

}  // namespace qd::property
