/*
 * Keeps a fixed array of "name=value" texts. SetPair and SetNarrow both end in Set, which asks
 * Find for the slot and then rewrites or appends it; Get reads through the same Find. Names match
 * without regard to ASCII case, and the part before the first "=" counts as the name.
 */
#include "framework/property/AttributeList.h"

#include <string>

#include "framework/property/ResultCodes.h"
#include "yulcore/Utf16.h"

namespace qd::property {

namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::size_t NameLength(const char16_t* entry) {
  std::size_t n = 0;
  while (entry[n] != 0 && entry[n] != u'=') ++n;
  return n;
}

bool SameName(const char16_t* entry, const char16_t* name, std::size_t nameLength) {
  if (NameLength(entry) != nameLength) return false;
  for (std::size_t i = 0; i < nameLength; ++i)
    if (Lower(entry[i]) != Lower(name[i])) return false;
  return true;
}

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

std::int32_t AttributeList::Find(const char16_t* name) const {
  const std::size_t n = Length(name);
  // count is a public field, so the loop also stops at kCapacity to stay inside the array.
  for (std::uint32_t i = 0; i < count && i < kCapacity; ++i)
    if (SameName(entries[i], name, n)) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t AttributeList::Set(const char16_t* name, const char16_t* value) {
  std::int32_t slot = Find(name);
  if (slot < 0) {
    if (count >= kCapacity) return kErrAttributeListFull;
    slot = static_cast<std::int32_t>(count++);
  }
  std::u16string text = name;
  text += u'=';
  text += value;
  // Cuts the joined text, not the value alone: 300 units become 255, which leaves index 255 for
  // the terminator.
  if (text.size() > kTextUnits - 1) text.resize(kTextUnits - 1);
  char16_t* out = entries[slot];
  text.copy(out, text.size());
  out[text.size()] = 0;
  return kOk;
}

std::int32_t AttributeList::SetPair(const char16_t* text) {
  std::u16string all = text;
  const std::size_t eq = all.find(u'=');
  // Text without "=" is all name with an empty value, so "abc" is stored as "abc=".
  std::u16string name = eq == std::u16string::npos ? all : all.substr(0, eq);
  if (name.size() > 511) name.resize(511);
  const std::u16string value = eq == std::u16string::npos ? u"" : all.substr(eq + 1);
  return Set(name.c_str(), value.c_str());
}

std::int32_t AttributeList::SetNarrow(const char* name, const char* value) {
  std::string n = name, v = value;
  if (n.size() > 256) n.resize(256);
  if (v.size() > 256) v.resize(256);
  return Set(yulcore::ToUTF16(n).c_str(), yulcore::ToUTF16(v).c_str());
}

// The result points into the list itself: it lives no longer than the list, and a later Set of
// that name rewrites the text under it.
const char16_t* AttributeList::Get(const char* name) const {
  const std::u16string wide = yulcore::ToUTF16(name);
  const std::int32_t i = Find(wide.c_str());
  if (i < 0) return nullptr;
  const char16_t* entry = entries[i];
  const std::size_t n = NameLength(entry);
  return entry[n] == u'=' ? entry + n + 1 : entry + n;
}

}  // namespace qd::property
