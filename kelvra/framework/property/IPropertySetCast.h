/*
 * Declares the interface through which callers read and write the entries of one property set as
 * C++ numbers, ranges, texts, pointers or raw bytes. Attach supplies the set; after that an entry
 * is addressed by atom or by property index, together with an entry index. The templates at the
 * end turn names into atoms with QDGetAtom and pass on to the virtual forms, so an implementing
 * class overrides only those. Results come back through pointers, which leaves the return value
 * free for the status.
 */
#pragma once

#include <cstdint>

#include "com/Unknown.h"
#include "framework/property/Atom.h"
#include "framework/property/FrameworkClassIds.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/IXML.h"

namespace qd::property {

// What GetDefinition reports of one property entry.
struct PropertyDefinition {
  // The bits add up: 6 stands for type and size, 15 for all four fields. Their order is not that
  // of the fields below, where atom comes before type and size.
  std::uint32_t mask = 0;  // 1 entry count, 2 type, 4 size, 8 atom
  std::int32_t entryCount = 0;
  QDAtom atom = 0;
  QDAtom type = 0;
  std::int32_t size = 0;
};

// Typed access to one attached property set: get and set every numeric width,
// ranges, strings, pointers and raw values, by atom or name, with or without
// an entry index, and positional reads for walking a set. Each call goes to
// the set; nothing is cached. One object belongs to one thread at a time.
class IPropertySetCast : public com::IUnknown {
 public:
  // This is the one method that gives the facade a set, and CreatePropertySetCast takes none, so
  // it has to come before the reads and writes.
  virtual std::int32_t Attach(IPropertySet* set) = 0;
  virtual std::int32_t Detach() = 0;

  // Core forms: by atom with an entry index.
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, double* value) = 0;
  // The pointer's type picks the overload. Pointers to different number types do not convert to
  // each other, so a bool* or a pointer to an enum matches none of the ten; read into one of the
  // listed types and convert afterwards.
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, float* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::uint64_t* value) = 0;
  // Where the platform defines std::int64_t as long, a long long* does not match here although the
  // width is the same.
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::int64_t* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::uint32_t* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::int32_t* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::uint16_t* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::int16_t* value) = 0;
  // A plain char* matches neither 8-bit form, because char is a type of its own beside signed char
  // and unsigned char.
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::uint8_t* value) = 0;
  virtual std::int32_t Get(std::int32_t entry, QDAtom atom, std::int8_t* value) = 0;
  // Both limits share one type: an int32 minimum with an int64 maximum matches no overload and
  // does not compile.
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, double* minimum, double* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, float* minimum, float* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::uint64_t* minimum,
                                std::uint64_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::int64_t* minimum,
                                std::int64_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::uint32_t* minimum,
                                std::uint32_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::int32_t* minimum,
                                std::int32_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::uint16_t* minimum,
                                std::uint16_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::int16_t* minimum,
                                std::int16_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::uint8_t* minimum,
                                std::uint8_t* maximum) = 0;
  virtual std::int32_t GetRange(std::int32_t entry, QDAtom atom, std::int8_t* minimum,
                                std::int8_t* maximum) = 0;
  // Texts are new zero-terminated arrays owned by the caller (array delete).
  virtual std::int32_t GetWideString(std::int32_t entry, QDAtom atom, char16_t** text) = 0;
  virtual std::int32_t GetString(std::int32_t entry, QDAtom atom, char** text) = 0;
  virtual std::int32_t GetDefinition(std::int32_t entry, QDAtom atom, PropertyDefinition* definition) = 0;
  virtual std::int32_t GetPointer(std::int32_t entry, QDAtom atom, void** pointer) = 0;
  // The arguments stand in the order of IPropertySet::GetProp. Type and size are passed by address
  // here, but by value in SetRaw.
  virtual std::int32_t GetRaw(QDAtom* type, std::int32_t entry, QDAtom atom, void* buffer,
                              std::int32_t* size) = 0;

  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, double value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, float value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::uint64_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::int64_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::uint32_t value) = 0;
  // Small types without an exact overload land here: bool and plain char promote to int, as does
  // an int literal. To write another width, cast the value first, since the argument's type alone
  // picks the overload.
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::int32_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::uint16_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::int16_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::uint8_t value) = 0;
  virtual std::int32_t Set(std::int32_t entry, QDAtom atom, std::int8_t value) = 0;
  // Both arguments need the same type. SetRange(0, atom, 1, 2.5) is ambiguous, because the first
  // limit fits the int32 form better and the second the double form; 1.0 and 2.5 pick this one.
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, double minimum, double maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, float minimum, float maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::uint64_t minimum,
                                std::uint64_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::int64_t minimum,
                                std::int64_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::uint32_t minimum,
                                std::uint32_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::int32_t minimum,
                                std::int32_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::uint16_t minimum,
                                std::uint16_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::int16_t minimum,
                                std::int16_t maximum) = 0;
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::uint8_t minimum,
                                std::uint8_t maximum) = 0;
  // Int literals do not reach this form: SetRange(0, atom, 0, 100) picks the int32 overload, so
  // both limits must be cast to std::int8_t.
  virtual std::int32_t SetRange(std::int32_t entry, QDAtom atom, std::int8_t minimum,
                                std::int8_t maximum) = 0;
  // No length is passed, so the text has to end in a zero unit. Data with zeros inside it needs
  // SetRaw, which takes a size.
  virtual std::int32_t SetWideString(std::int32_t entry, QDAtom atom, const char16_t* text) = 0;
  virtual std::int32_t SetString(std::int32_t entry, QDAtom atom, const char* text) = 0;
  // Any object pointer converts to void* and loses its type. The reader must cast the result of
  // GetPointer back to the very type that was stored, since a base class pointer can have a
  // different address.
  virtual std::int32_t SetPointer(std::int32_t entry, QDAtom atom, void* pointer) = 0;
  virtual std::int32_t SetRaw(QDAtom type, std::int32_t entry, QDAtom atom, const void* data,
                              std::int32_t size) = 0;
  // Sets a string property from "name=value"; "name:=value" also makes it
  // read-only. The entry argument is not used: the value goes to entry 0.
  virtual std::int32_t AssignText(std::int32_t entry, const char16_t* text) = 0;
  // The character type selects the overload, so a bare nullptr is ambiguous. In "Mode:=fast" the
  // name is Mode and the colon only marks the property read-only.
  virtual std::int32_t AssignText(std::int32_t entry, const char* text) = 0;

  // Positional forms: the entry index first, then the property's index.
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, double* minimum,
                                  double* maximum) = 0;
  // Both indexes are std::int32_t, so swapping them still compiles. GetAt(0, 3, &v) reads entry 0
  // of the property at index 3, while IPropertySet::GetEntryAt takes the same two numbers the
  // other way round.
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, double* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, float* minimum,
                                  float* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, float* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::uint64_t* minimum,
                                  std::uint64_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::uint64_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::int64_t* minimum,
                                  std::int64_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::int64_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::uint32_t* minimum,
                                  std::uint32_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::uint32_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::int32_t* minimum,
                                  std::int32_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::int32_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::uint16_t* minimum,
                                  std::uint16_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::uint16_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::int16_t* minimum,
                                  std::int16_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::int16_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::uint8_t* minimum,
                                  std::uint8_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::uint8_t* value) = 0;
  virtual std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, std::int8_t* minimum,
                                  std::int8_t* maximum) = 0;
  virtual std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, std::int8_t* value) = 0;
  // The caller passes the address of a pointer, not a buffer with its length in bytes as for
  // IPropertySet::GetWideString.
  virtual std::int32_t GetWideStringAt(std::int32_t entry, std::int32_t propertyIndex, char16_t** text) = 0;
  virtual std::int32_t GetStringAt(std::int32_t entry, std::int32_t propertyIndex, char** text) = 0;
  virtual std::int32_t GetDefinitionAt(std::int32_t entry, std::int32_t propertyIndex,
                                       PropertyDefinition* definition) = 0;
  virtual std::int32_t GetPointerAt(std::int32_t entry, std::int32_t propertyIndex, void** pointer) = 0;
  virtual std::int32_t GetRawAt(QDAtom* type, std::int32_t entry, std::int32_t propertyIndex, void* buffer,
                                std::int32_t* size) = 0;

  // A walk over the set starts with this count, takes each property's entry count from
  // GetPropertyInfo and then reads with the positional forms.
  virtual std::int32_t GetPropertyCount(std::int32_t* count) = 0;
  // Reports no atom, unlike IPropertySet::GetPropInfo; GetDefinitionAt has a field for it.
  virtual std::int32_t GetPropertyInfo(std::int32_t propertyIndex, std::int32_t* entryCount) = 0;

  // The XML form of the attached set. Load replaces the set's content with
  // the document read from `input`. Save writes the set as a PROPERTYSET
  // element (`name`, when given, becomes its NAME); the caller has written
  // the header and ends the document. WriteDocType writes a document type
  // declaration for the types the set uses.
  virtual std::int32_t Load(IXML* input) = 0;
  // An XML document has a single root element, so two sets saved one after the other need an
  // enclosing element around them.
  virtual std::int32_t Save(IXML* output, const char16_t* name) = 0;
  // XML allows the document type declaration only before the root element, so when it is wanted
  // this call belongs between the header and Save.
  virtual std::int32_t WriteDocType(IXML* output) = 0;

  // Convenience forms: entry 0, or a property name interned on the way.
  template <typename T>
  std::int32_t Get(QDAtom atom, T* value) {
    // Three arguments lead to the virtual forms. A T outside the ten number types therefore fails
    // to compile on this line and not at the caller's.
    return Get(0, atom, value);
  }
  template <typename T>
  std::int32_t Get(const char* name, T* value) {
    // The name goes through QDGetAtom on each call, so a loop over one property does better to
    // fetch the atom once and use the atom form.
    return Get(0, QDGetAtom(name), value);
  }
  template <typename T>
  std::int32_t Get(std::int32_t entry, const char* name, T* value) {
    return Get(entry, QDGetAtom(name), value);
  }
  // T is deduced from the argument: Set("Size", 5) goes to the int32 overload, Set("Size", 5.0) to
  // the double one. There is no two-argument Set for atoms; those need the form with an entry
  // index.
  template <typename T>
  std::int32_t Set(const char* name, T value) {
    return Set(0, QDGetAtom(name), value);
  }
  // A text value fits none of the numeric overloads behind this template; use SetString or
  // SetWideString with an atom.
  template <typename T>
  std::int32_t Set(std::int32_t entry, const char* name, T value) {
    return Set(entry, QDGetAtom(name), value);
  }

 protected:
  // Protected, so callers cannot delete through the interface pointer and give their reference
  // back with Release instead. An implementing class that declares its own Get or Set hides the
  // templates above for calls through its own type, unless it adds a using-declaration.
  ~IPropertySetCast() = default;
};

// Creates a facade through the class registry (count 1), or null.
IPropertySetCast* CreatePropertySetCast();

}  // namespace qd::property
