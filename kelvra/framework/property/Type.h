#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "framework/property/Atom.h"
#include "framework/property/AttributeList.h"

namespace qd::property {

// One registered value type: how its values are laid out, written as text,
// read back from text and described in XML attributes. One static instance
// per type id, found with FindType.
//
// Text arguments are UTF-16. For Format, `length` on entry is the capacity of
// `text` in units, terminator included; on return it is the text's length.
// With a null `text` only the needed length is reported, so a caller can size
// its buffer as length + 1 units. For Parse, `size` on entry is the capacity
// of `out` in bytes when `out` is given; it always returns the value's size.
class Type {
 public:
  explicit Type(QDAtom id, const char* fixedDtd = nullptr);
  virtual ~Type() = default;
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  QDAtom Id() const { return id_; }

  virtual std::int32_t GetDTD(const char** text);
  virtual std::int32_t GetAttributes(const void* value, std::int32_t size, AttributeList* attributes);
  virtual bool IsEmptyElement() const { return false; }
  virtual bool IsRawData() const;
  virtual std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size,
                             const AttributeList* attributes);
  virtual std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size);
  virtual std::int32_t CopyOut(const void* value, std::int32_t size, void* buffer, std::int32_t* outSize);
  virtual std::int32_t CopyIn(void* buffer, std::int32_t* outSize, const void* value, std::int32_t size);
  // The name of the default width of a numeric family member ("int32"), or
  // null for other types.
  virtual const char* TypeName() const { return nullptr; }

 protected:
  // Copies `value` into `text` within the capacity rules above.
  static std::int32_t Emit(const std::u16string& value, char16_t* text, std::int32_t* length);

 private:
  QDAtom id_;
  const char* fixedDtd_;
  std::once_flag dtdOnce_;
  std::string dtd_;
};

// The instance registered for a type id, or null.
Type* FindType(QDAtom id);

}  // namespace qd::property
