/*
 * Gives typed access to an attached property set: numbers, ranges, strings and pointers, addressed
 * by atom or by property index. Typed reads go through Read, which picks the set's lookup by atom
 * or by index; numbers and ranges are then converted to the caller's type, while strings and
 * pointers must match the stored type. Writes go to SetProp with the type atom that belongs to the
 * C++ type. The methods share one state, the set reference held from Attach to Detach; while there
 * is none, calls that reach for the set return kErrInvalidArgument.
 */
#include "framework/property/PropertySetCast.h"

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

#include "framework/property/ClassFactory.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/ConvertValue.h"
#include "framework/property/Framework.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "yulcore/Utf16.h"

namespace qd::property {

namespace {

// Chooses the type atom at compile time, so std::uint16_t gives kTypeUInt16. A type without a
// branch falls through to kTypeInt8, so a type added to the numeric list below needs a branch of
// its own here and in RangeTypeOf.
template <typename T>
constexpr QDAtom TypeOf() {
  if constexpr (std::is_same_v<T, double>)
    return kTypeFloat64;
  else if constexpr (std::is_same_v<T, float>)
    return kTypeFloat32;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return kTypeUInt64;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return kTypeInt64;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return kTypeUInt32;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return kTypeInt32;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return kTypeUInt16;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return kTypeInt16;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return kTypeUInt8;
  else
    return kTypeInt8;
}

// Has the same branches as TypeOf, with the atom for a minimum and maximum pair of that type.
// ElementOf maps these atoms back to the element type.
template <typename T>
constexpr QDAtom RangeTypeOf() {
  if constexpr (std::is_same_v<T, double>)
    return kTypeRangeFloat64;
  else if constexpr (std::is_same_v<T, float>)
    return kTypeRangeFloat32;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return kTypeRangeUInt64;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return kTypeRangeInt64;
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return kTypeRangeUInt32;
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return kTypeRangeInt32;
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return kTypeRangeUInt16;
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return kTypeRangeInt16;
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return kTypeRangeUInt8;
  else
    return kTypeRangeInt8;
}

// The element type of a stored range type, or -1.
QDAtom ElementOf(QDAtom rangeType) {
  switch (rangeType) {
    case kTypeRangeInt8:
      return kTypeInt8;
    case kTypeRangeUInt8:
      return kTypeUInt8;
    case kTypeRangeInt16:
      return kTypeInt16;
    case kTypeRangeUInt16:
      return kTypeUInt16;
    case kTypeRangeInt32:
      return kTypeInt32;
    case kTypeRangeUInt32:
      return kTypeUInt32;
    case kTypeRangeInt64:
      return kTypeInt64;
    case kTypeRangeUInt64:
      return kTypeUInt64;
    case kTypeRangeFloat32:
      return kTypeFloat32;
    case kTypeRangeFloat64:
      return kTypeFloat64;
    // Plain scalars, strings and child sets end up here as well; GetRangeOf turns the -1 into
    // kErrWrongType.
    default:
      return -1;
  }
}

// A child set read into a buffer comes with a reference. The typed getters do not hand the set on,
// so they give the reference back here before they reject or convert the value. Other types pass
// through untouched.
void ReleaseChildRead(QDAtom type, std::int32_t size, const void* buffer) {
  if (type == kTypePropertySet && size == kPointerValueSize) {
    IPropertySet* child = nullptr;
    std::memcpy(&child, buffer, sizeof child);
    if (child != nullptr) child->Release();
  }
}

// The cast to the interface comes before the conversion to void*, because CreatePropertySetCast
// turns the void* back into exactly that interface pointer. Without memory the result is null, not
// an exception.
void* NewCast() { return static_cast<IPropertySetCast*>(new (std::nothrow) PropertySetCast); }

// Shared by all instances, so the constructor interns its atoms once per process, also when
// several threads create casts at the same time.
std::once_flag g_atomsOnce;

}  // namespace

void RegisterQDPropertySetCastClass() {
  // Both statics are initialized on the first call only, and the language makes that safe between
  // threads. The registry receives the factory's address, so the factory must not be a local that
  // ends with the call.
  static ClassFactory factory(kCLSID_QDPropertySetCast, kIID_IPropertySetCast, &NewCast);
  static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
  (void)registered;
}

IPropertySetCast* CreatePropertySetCast() {
  // Registering here spares callers a set-up step; after the first time it costs next to nothing.
  RegisterQDPropertySetCastClass();
  void* object = nullptr;
  if (QDCoCreateInstance(kCLSID_QDPropertySetCast, kIID_IPropertySetCast, &object) != com::S_OK)
    return nullptr;
  return static_cast<IPropertySetCast*>(object);
}

PropertySetCast::PropertySetCast() {
  // The XML form of the facade names its elements with these atoms.
  std::call_once(g_atomsOnce, [] {
    QDGetAtom("PROPERTY");
    QDGetAtom("ENTRY");
  });
}

PropertySetCast::~PropertySetCast() { Detach(); }

com::HRESULT PropertySetCast::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IPropertySetCast) {
    *object = static_cast<IPropertySetCast*>(this);
    AddRef();
    return com::S_OK;
  }
  // This hands out the attached set itself, not the facade. The answer depends on what is attached
  // at the moment, and further queries on the returned pointer are answered by the set.
  if (iid == kIID_IPropertySet && set_ != nullptr) {
    set_->AddRef();
    *object = set_;
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t PropertySetCast::AddRef() { return ++count_; }

std::uint32_t PropertySetCast::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  const std::uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

std::int32_t PropertySetCast::Attach(IPropertySet* set) {
  // Attaching the same set again must stop here: Detach could otherwise drop its last reference
  // before AddRef is reached.
  if (set == set_) return kOk;
  Detach();
  // Attaching null just detaches. In other cases the facade holds a reference of its own, so the
  // caller may release theirs.
  if (set != nullptr) set->AddRef();
  set_ = set;
  return kOk;
}

std::int32_t PropertySetCast::Detach() {
  if (set_ != nullptr) set_->Release();
  // Cleared so that a second Detach, or the destructor after one, does not release the set twice.
  set_ = nullptr;
  return kOk;
}

std::int32_t PropertySetCast::Read(QDAtom* type, std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                   void* buffer, std::int32_t* size) {
  if (set_ == nullptr) return kErrInvalidArgument;
  // An index of 0 or more wins, and `atom` is then ignored; the callers pass -1 to look up by
  // atom. `size` holds the buffer's room on entry and is passed straight to the set.
  if (propertyIndex >= 0) return set_->GetPropByIndex(propertyIndex, type, entry, nullptr, buffer, size);
  return set_->GetProp(type, entry, atom, buffer, size);
}

// Eight bytes hold the widest numeric type. ConvertValue works in place: the buffer goes in with
// the stored value and comes out with a T. An Int32 of 7 read as double enters as four bytes and
// leaves as eight. The caller's variable changes only on success.
template <typename T>
std::int32_t PropertySetCast::GetNumber(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                        T* value) {
  if (value == nullptr) return kErrInvalidArgument;
  unsigned char buffer[8] = {};
  QDAtom type = 0;
  std::int32_t size = 8;
  if (const std::int32_t r = Read(&type, entry, atom, propertyIndex, buffer, &size); r != kOk) return r;
  ReleaseChildRead(type, size, buffer);
  const std::int32_t r = ConvertValue(TypeOf<T>(), type, size, buffer);
  if (r == kOk) std::memcpy(value, buffer, sizeof(T));
  return r;
}

// A stored range is its minimum followed by its maximum, each half the size. A range of Int16 has
// four bytes: bytes 0 and 1 are the minimum, 2 and 3 the maximum.
template <typename T>
std::int32_t PropertySetCast::GetRangeOf(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                         T* minimum, T* maximum) {
  if (minimum == nullptr || maximum == nullptr) return kErrInvalidArgument;
  unsigned char buffer[16] = {};
  QDAtom type = 0;
  std::int32_t size = 16;
  if (const std::int32_t r = Read(&type, entry, atom, propertyIndex, buffer, &size); r != kOk) return r;
  ReleaseChildRead(type, size, buffer);
  const QDAtom element = ElementOf(type);
  // A single number is not taken as a range whose two ends are equal.
  if (element < 0) return kErrWrongType;
  const std::int32_t half = size / 2;
  // Each end gets eight bytes of its own, because conversion in place can widen it. Turning an
  // Int16 minimum into a double inside the shared buffer would overwrite the maximum.
  unsigned char lo[8] = {}, hi[8] = {};
  std::memcpy(lo, buffer, static_cast<std::size_t>(std::min(half, 8)));
  std::memcpy(hi, buffer + half, static_cast<std::size_t>(std::min(half, 8)));
  std::int32_t r = ConvertValue(TypeOf<T>(), element, half, lo);
  if (r != kOk) return r;
  r = ConvertValue(TypeOf<T>(), element, half, hi);
  if (r != kOk) return r;
  // Both ends have been converted by now, so a failure in either leaves both of the caller's
  // variables as they were.
  std::memcpy(minimum, lo, sizeof(T));
  std::memcpy(maximum, hi, sizeof(T));
  return kOk;
}

// Defines the six numeric accessors for one type. The variants by index refuse negative values
// themselves, because Read would take them as a request to look up by atom, and the atom passed is
// 0. SetRange stores the minimum first, the order in which GetRangeOf splits the pair.
#define KELVRA_CAST_NUMERIC(T)                                                                         \
  std::int32_t PropertySetCast::Get(std::int32_t entry, QDAtom atom, T* value) {                       \
    return GetNumber(entry, atom, -1, value);                                                          \
  }                                                                                                    \
  std::int32_t PropertySetCast::GetRange(std::int32_t entry, QDAtom atom, T* minimum, T* maximum) {    \
    return GetRangeOf(entry, atom, -1, minimum, maximum);                                              \
  }                                                                                                    \
  std::int32_t PropertySetCast::Set(std::int32_t entry, QDAtom atom, T value) {                        \
    if (set_ == nullptr) return kErrInvalidArgument;                                                   \
    return set_->SetProp(TypeOf<T>(), entry, atom, &value, sizeof(T));                                 \
  }                                                                                                    \
  std::int32_t PropertySetCast::SetRange(std::int32_t entry, QDAtom atom, T minimum, T maximum) {      \
    if (set_ == nullptr) return kErrInvalidArgument;                                                   \
    T pair[2] = {minimum, maximum};                                                                    \
    return set_->SetProp(RangeTypeOf<T>(), entry, atom, pair, sizeof pair);                            \
  }                                                                                                    \
  std::int32_t PropertySetCast::GetAt(std::int32_t entry, std::int32_t propertyIndex, T* value) {      \
    if (propertyIndex < 0) return kErrIndexOutOfRange;                                                 \
    return GetNumber(entry, 0, propertyIndex, value);                                                  \
  }                                                                                                    \
  std::int32_t PropertySetCast::GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, T* minimum, \
                                           T* maximum) {                                               \
    if (propertyIndex < 0) return kErrIndexOutOfRange;                                                 \
    return GetRangeOf(entry, 0, propertyIndex, minimum, maximum);                                      \
  }
// These ten types are the ones that TypeOf and RangeTypeOf tell apart.
KELVRA_CAST_NUMERIC(double)
KELVRA_CAST_NUMERIC(float)
KELVRA_CAST_NUMERIC(std::uint64_t)
KELVRA_CAST_NUMERIC(std::int64_t)
KELVRA_CAST_NUMERIC(std::uint32_t)
KELVRA_CAST_NUMERIC(std::int32_t)
KELVRA_CAST_NUMERIC(std::uint16_t)
KELVRA_CAST_NUMERIC(std::int16_t)
KELVRA_CAST_NUMERIC(std::uint8_t)
KELVRA_CAST_NUMERIC(std::int8_t)
#undef KELVRA_CAST_NUMERIC

template <typename Unit>
std::int32_t PropertySetCast::GetText(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                      Unit** text) {
  if (text == nullptr) return kErrInvalidArgument;
  // The character width decides which string type is accepted. Nothing is converted, so asking for
  // narrow text where wide text is stored gives kErrWrongType.
  constexpr QDAtom want = sizeof(Unit) == 2 ? kTypeWcString : kTypeString;
  QDAtom type = 0;
  std::int32_t size = 0;
  // The first read passes no buffer and only learns the type and the size in bytes.
  if (const std::int32_t r = Read(&type, entry, atom, propertyIndex, nullptr, &size); r != kOk) return r;
  if (type != want) return kErrWrongType;
  const std::size_t units = static_cast<std::size_t>(size) / sizeof(Unit);
  // One unit more than the value, for the terminator: wide text of 10 bytes is 5 units and gets 6.
  // On success the array belongs to the caller, who frees it with delete[].
  Unit* out = new (std::nothrow) Unit[units + 1];
  if (out == nullptr) return kErrOutOfMemory;
  out[units] = 0;
  // Leaves out the extra unit, so the set cannot write over the place of the terminator.
  std::int32_t got = static_cast<std::int32_t>(units * sizeof(Unit));
  const std::int32_t r = Read(&type, entry, atom, propertyIndex, out, &got);
  if (r != kOk) {
    delete[] out;
    return r;
  }
  // The value may have become shorter between the two reads, so the text is ended at the length
  // the second read reported.
  out[static_cast<std::size_t>(got) / sizeof(Unit)] = 0;
  *text = out;
  return kOk;
}

std::int32_t PropertySetCast::GetWideString(std::int32_t entry, QDAtom atom, char16_t** text) {
  return GetText(entry, atom, -1, text);
}
std::int32_t PropertySetCast::GetString(std::int32_t entry, QDAtom atom, char** text) {
  return GetText(entry, atom, -1, text);
}
std::int32_t PropertySetCast::GetWideStringAt(std::int32_t entry, std::int32_t propertyIndex,
                                              char16_t** text) {
  // Refused here because Read would otherwise look up atom 0 instead of an index.
  if (propertyIndex < 0) return kErrIndexOutOfRange;
  return GetText(entry, 0, propertyIndex, text);
}
std::int32_t PropertySetCast::GetStringAt(std::int32_t entry, std::int32_t propertyIndex, char** text) {
  if (propertyIndex < 0) return kErrIndexOutOfRange;
  return GetText(entry, 0, propertyIndex, text);
}

std::int32_t PropertySetCast::Definition(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                         PropertyDefinition* definition) {
  if (definition == nullptr)
    return QDReportError(kErrInvalidArgument, __FILE__, __LINE__,
                         "trying to get a property definition with a NULL pointer");
  if (set_ == nullptr) return kErrInvalidArgument;
  // Each bit is added once its fields are filled, so after a failure the mask tells which fields
  // hold something: 8 for the atom, 1 for the entry count, 6 for type and size together.
  definition->mask = 0;
  std::int32_t count = 0;
  if (propertyIndex >= 0) {
    QDAtom found = 0;
    // By index, the atom is not known beforehand; this call delivers it together with the entry
    // count.
    if (const std::int32_t r = set_->GetPropInfo(propertyIndex, &count, &found); r != kOk) return r;
    atom = found;
    definition->atom = atom;
    definition->mask |= 8;
  } else {
    definition->atom = atom;
    definition->mask |= 8;
    std::int32_t size = 4;
    if (const std::int32_t r = set_->GetProp(nullptr, 0, atom, &count, &size); r != kOk) return r;
  }
  definition->entryCount = count;
  definition->mask |= 1;
  QDAtom type = 0;
  std::int32_t size = 0;
  // No buffer is passed, since only the type and the size are wanted.
  if (const std::int32_t r = Read(&type, entry, atom, propertyIndex, nullptr, &size); r != kOk) return r;
  definition->type = type;
  definition->size = size;
  definition->mask |= 6;
  return kOk;
}

std::int32_t PropertySetCast::GetDefinition(std::int32_t entry, QDAtom atom, PropertyDefinition* definition) {
  return Definition(entry, atom, -1, definition);
}
std::int32_t PropertySetCast::GetDefinitionAt(std::int32_t entry, std::int32_t propertyIndex,
                                              PropertyDefinition* definition) {
  if (propertyIndex < 0) return kErrIndexOutOfRange;
  return Definition(entry, 0, propertyIndex, definition);
}

std::int32_t PropertySetCast::Pointer(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                                      void** pointer) {
  if (pointer == nullptr) return kErrInvalidArgument;
  unsigned char buffer[8] = {};
  QDAtom type = 0;
  std::int32_t size = kPointerValueSize;
  if (const std::int32_t r = Read(&type, entry, atom, propertyIndex, buffer, &size); r != kOk) return r;
  // A child set is also stored as a pointer-sized value. Its reference is returned first, and the
  // test below then refuses it, so it is not handed out as a plain pointer.
  ReleaseChildRead(type, size, buffer);
  if (type != kTypePointer || size != kPointerValueSize) return kErrWrongType;
  std::memcpy(pointer, buffer, sizeof(void*));
  return kOk;
}

std::int32_t PropertySetCast::GetPointer(std::int32_t entry, QDAtom atom, void** pointer) {
  return Pointer(entry, atom, -1, pointer);
}
std::int32_t PropertySetCast::GetPointerAt(std::int32_t entry, std::int32_t propertyIndex, void** pointer) {
  if (propertyIndex < 0) return kErrIndexOutOfRange;
  return Pointer(entry, 0, propertyIndex, pointer);
}

std::int32_t PropertySetCast::GetRaw(QDAtom* type, std::int32_t entry, QDAtom atom, void* buffer,
                                     std::int32_t* size) {
  // The value is passed on as it is, without conversion and without ReleaseChildRead. A caller who
  // reads a child set this way has to release it.
  if (set_ == nullptr) return kErrInvalidArgument;
  return set_->GetProp(type, entry, atom, buffer, size);
}
std::int32_t PropertySetCast::GetRawAt(QDAtom* type, std::int32_t entry, std::int32_t propertyIndex,
                                       void* buffer, std::int32_t* size) {
  if (set_ == nullptr) return kErrInvalidArgument;
  // The index goes to the set unchecked. This path does not use Read, so a negative index cannot
  // turn into a lookup by atom.
  return set_->GetPropByIndex(propertyIndex, type, entry, nullptr, buffer, size);
}

std::int32_t PropertySetCast::SetWideString(std::int32_t entry, QDAtom atom, const char16_t* text) {
  if (set_ == nullptr) return kErrInvalidArgument;
  // Null is stored as empty text. The size is in bytes and leaves out the terminator: three wide
  // characters give 6. GetText adds the terminator again when reading.
  const std::u16string s = text != nullptr ? text : u"";
  return set_->SetProp(kTypeWcString, entry, atom, s.data(), static_cast<std::int32_t>(s.size() * 2));
}
std::int32_t PropertySetCast::SetString(std::int32_t entry, QDAtom atom, const char* text) {
  if (set_ == nullptr) return kErrInvalidArgument;
  const std::string s = text != nullptr ? text : "";
  return set_->SetProp(kTypeString, entry, atom, s.data(), static_cast<std::int32_t>(s.size()));
}
std::int32_t PropertySetCast::SetPointer(std::int32_t entry, QDAtom atom, void* pointer) {
  if (set_ == nullptr) return kErrInvalidArgument;
  // The stored value is the address itself, hence the pointer to the parameter. This class takes
  // no ownership of what it points to, so the caller has to keep the object alive.
  return set_->SetProp(kTypePointer, entry, atom, &pointer, kPointerValueSize);
}
std::int32_t PropertySetCast::SetRaw(QDAtom type, std::int32_t entry, QDAtom atom, const void* data,
                                     std::int32_t size) {
  if (set_ == nullptr) return kErrInvalidArgument;
  return set_->SetProp(type, entry, atom, data, size);
}

// Takes "name=value", or "name:=value" to make the property read-only as well. The value stays
// text: "Count=5" stores the string "5", not a number.
template <typename Unit>
std::int32_t PropertySetCast::Assign(const Unit* text) {
  if (set_ == nullptr || text == nullptr) return kErrInvalidArgument;
  std::basic_string<Unit> all = text;
  // The first equals sign separates, so later ones belong to the value: "Title:=a=b" gives the
  // name "Title", the read-only mark and the value "a=b".
  const std::size_t eq = all.find(static_cast<Unit>('='));
  if (eq == std::basic_string<Unit>::npos) return kErrNoEquals;
  std::basic_string<Unit> name = all.substr(0, eq);
  if (name.empty()) return kErrEmptyName;
  bool readOnly = false;
  if (name.back() == static_cast<Unit>(':')) {
    readOnly = true;
    name.pop_back();
  }
  if (name.size() >= 128) return kErrNameTooLong;
  std::string narrow;
  if constexpr (sizeof(Unit) == 2) {
    narrow = yulcore::ToUTF8(name);
    // The limit counts bytes of UTF-8, so wide names are measured again after conversion. A
    // hundred characters of two bytes each pass the first test and fail here with 200.
    if (narrow.size() >= 128) return kErrNameTooLong;
  } else {
    narrow = name;
  }
  const QDAtom atom = QDGetAtom(narrow.c_str());
  if (atom < 0) return kErrOutOfMemory;
  const std::basic_string<Unit> value = all.substr(eq + 1);
  constexpr QDAtom type = sizeof(Unit) == 2 ? kTypeWcString : kTypeString;
  std::int32_t r =
      set_->SetProp(type, 0, atom, value.data(), static_cast<std::int32_t>(value.size() * sizeof(Unit)));
  // Read-only is set last, after the value has been stored. If this step fails, its error is
  // returned although the value is already in the set.
  if (r == kOk && readOnly) r = set_->SetReadOnly(atom, true);
  return r;
}

// The entry argument is ignored in both overloads; Assign writes to entry 0.
std::int32_t PropertySetCast::AssignText(std::int32_t, const char16_t* text) { return Assign(text); }
std::int32_t PropertySetCast::AssignText(std::int32_t, const char* text) { return Assign(text); }

std::int32_t PropertySetCast::GetPropertyCount(std::int32_t* count) {
  if (count == nullptr || set_ == nullptr) return kErrInvalidArgument;
  // The count is taken only if bit 0 of the state's flags is set. Otherwise the result is 0, and
  // the call still succeeds.
  PropertySetState state;
  if (const std::int32_t r = set_->GetState(&state); r != kOk) return r;
  *count = (state.flags & 1u) ? static_cast<std::int32_t>(state.propertyCount) : 0;
  return kOk;
}

std::int32_t PropertySetCast::GetPropertyInfo(std::int32_t propertyIndex, std::int32_t* entryCount) {
  if (set_ == nullptr) return kErrInvalidArgument;
  // Passes null for the atom, as only the number of entries is asked for; GetDefinitionAt delivers
  // the atom too.
  return set_->GetPropInfo(propertyIndex, entryCount, nullptr);
}

}  // namespace qd::property
