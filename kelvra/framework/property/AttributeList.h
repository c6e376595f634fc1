#pragma once

#include <cstdint>

namespace qd::property {

// A small fixed list of name=value attributes through which the value types
// and the XML reader and writer describe values. Texts are UTF-16, at most
// 255 units each.
struct AttributeList {
  static constexpr std::uint32_t kCapacity = 10;
  static constexpr std::uint32_t kTextUnits = 256;

  std::uint32_t count = 0;
  char16_t entries[kCapacity][kTextUnits] = {};

  // Index of the first entry whose name equals `name` without regard to
  // case, or -1.
  std::int32_t Find(const char16_t* name) const;
  // Replaces the entry of that name or appends one; 0xC6690001 when the name
  // is new and the list is full.
  std::int32_t Set(const char16_t* name, const char16_t* value);
  // Splits name=value at the first "=" and sets it.
  std::int32_t SetPair(const char16_t* text);
  std::int32_t SetNarrow(const char* name, const char* value);
  // The value after "=" of the entry named `name` (the empty text when the
  // entry has no "="), or null.
  const char16_t* Get(const char* name) const;
};

}  // namespace qd::property
