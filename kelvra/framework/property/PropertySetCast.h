/*
 * Gives typed reads and writes on one attached property set, as a reference-counted object. A
 * caller attaches a set first and then uses the overloads, which come in two forms: by atom, or by
 * property index in the methods ending in At. The private helpers take both keys, so one body can
 * serve both forms. The same object also loads and saves the attached set as XML, keeping the
 * reader's and writer's state between calls.
 */
#pragma once

#include <cstdint>

#include "framework/property/IPropertySetCast.h"
#include "framework/property/PropertySetXml.h"

namespace qd::property {

// The typed access facade over one attached set. It holds no values of its
// own: every operation is a call on the set with the type id, size and
// conversion filled in.
class PropertySetCast final : public IPropertySetCast {
 public:
  PropertySetCast();

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  // Comes before any other operation on a new object, since there is no set to work on until then.
  // The XML load and save functions call it right after creation.
  std::int32_t Attach(IPropertySet* set) override;
  std::int32_t Detach() override;

// Declares the six numeric accessors for one type. The pointer forms need an exact match, so a
// bool* fits no Get overload, while a bool passed by value to Set promotes to int and picks the
// overload for int.
#define KELVRA_CAST_NUMERIC(T)                                                             \
  std::int32_t Get(std::int32_t entry, QDAtom atom, T* value) override;                    \
  std::int32_t GetRange(std::int32_t entry, QDAtom atom, T* minimum, T* maximum) override; \
  std::int32_t Set(std::int32_t entry, QDAtom atom, T value) override;                     \
  std::int32_t SetRange(std::int32_t entry, QDAtom atom, T minimum, T maximum) override;   \
  std::int32_t GetAt(std::int32_t entry, std::int32_t propertyIndex, T* value) override;   \
  std::int32_t GetRangeAt(std::int32_t entry, std::int32_t propertyIndex, T* minimum, T* maximum) override;
  // Ten types with six methods each give sixty overrides. A type added here must also be in the
  // interface, or override stops the build.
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

  std::int32_t GetWideString(std::int32_t entry, QDAtom atom, char16_t** text) override;
  std::int32_t GetString(std::int32_t entry, QDAtom atom, char** text) override;
  std::int32_t GetDefinition(std::int32_t entry, QDAtom atom, PropertyDefinition* definition) override;
  std::int32_t GetPointer(std::int32_t entry, QDAtom atom, void** pointer) override;
  std::int32_t GetRaw(QDAtom* type, std::int32_t entry, QDAtom atom, void* buffer,
                      std::int32_t* size) override;
  std::int32_t SetWideString(std::int32_t entry, QDAtom atom, const char16_t* text) override;
  std::int32_t SetString(std::int32_t entry, QDAtom atom, const char* text) override;
  std::int32_t SetPointer(std::int32_t entry, QDAtom atom, void* pointer) override;
  std::int32_t SetRaw(QDAtom type, std::int32_t entry, QDAtom atom, const void* data,
                      std::int32_t size) override;
  std::int32_t AssignText(std::int32_t entry, const char16_t* text) override;
  std::int32_t AssignText(std::int32_t entry, const char* text) override;
  std::int32_t GetWideStringAt(std::int32_t entry, std::int32_t propertyIndex, char16_t** text) override;
  std::int32_t GetStringAt(std::int32_t entry, std::int32_t propertyIndex, char** text) override;
  std::int32_t GetDefinitionAt(std::int32_t entry, std::int32_t propertyIndex,
                               PropertyDefinition* definition) override;
  std::int32_t GetPointerAt(std::int32_t entry, std::int32_t propertyIndex, void** pointer) override;
  std::int32_t GetRawAt(QDAtom* type, std::int32_t entry, std::int32_t propertyIndex, void* buffer,
                        std::int32_t* size) override;
  std::int32_t GetPropertyCount(std::int32_t* count) override;
  std::int32_t GetPropertyInfo(std::int32_t propertyIndex, std::int32_t* entryCount) override;
  std::int32_t Load(IXML* input) override;
  // SavePropertySetXML passes a null name, so null has to stay accepted.
  std::int32_t Save(IXML* output, const char16_t* name) override;
  std::int32_t WriteDocType(IXML* output) override;

  // Hands out the bare pointer without adding a reference; it is null on a new object.
  IPropertySet* AttachedSet() const { return set_; }

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; its life ends
  // through Release.
  ~PropertySetCast();

  // Reads one entry by atom (propertyIndex < 0) or by position.
  std::int32_t Read(QDAtom* type, std::int32_t entry, QDAtom atom, std::int32_t propertyIndex, void* buffer,
                    std::int32_t* size);
  template <typename T>
  std::int32_t GetNumber(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex, T* value);
  template <typename T>
  std::int32_t GetRangeOf(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex, T* minimum,
                          T* maximum);
  // Unit is char or char16_t, so the narrow and wide getters can share one body.
  template <typename Unit>
  std::int32_t GetText(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex, Unit** text);
  std::int32_t Definition(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex,
                          PropertyDefinition* definition);
  std::int32_t Pointer(std::int32_t entry, QDAtom atom, std::int32_t propertyIndex, void** pointer);
  template <typename Unit>
  std::int32_t Assign(const Unit* text);

  // Starts at one: the creator already holds a reference and owes one Release without calling
  // AddRef.
  std::uint32_t count_ = 1;
  IPropertySet* set_ = nullptr;
  // The XML writer's and reader's state: last IXML, value buffer, indentation.
  PropertySetXml xml_;
};

// The framework's registrar of the typed access facade class.
void RegisterQDPropertySetCastClass();

}  // namespace qd::property
