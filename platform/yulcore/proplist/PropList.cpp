/*
 * Builds typed values and keeps them in a list of key and value pairs in the order they were
 * added. A value's kind says which of its fields count, so the typed getters check it before they
 * read. Set and SetList search for the key before they append, which keeps keys unique; lookups
 * walk the pairs one by one.
 */
#include "yulcore/proplist/PropList.h"

namespace yulcore::proplist {

PropValue PropValue::Int(std::int64_t v, bool isSigned, int bits) {
  PropValue p;
  p.kind = Kind::Int;
  p.integer = v;
  p.isSigned = isSigned;
  p.bits = bits;
  return p;
}

PropValue PropValue::Float(double v) {
  PropValue p;
  p.kind = Kind::Float;
  p.number = v;
  return p;
}

PropValue PropValue::Bool(bool v) {
  PropValue p;
  p.kind = Kind::Bool;
  p.flag = v;
  return p;
}

PropValue PropValue::String(std::string v) {
  PropValue p;
  p.kind = Kind::String;
  p.text = std::move(v);
  return p;
}

PropValue PropValue::UString(UTF16String v) {
  PropValue p;
  p.kind = Kind::UString;
  p.utext = std::move(v);
  return p;
}

// A null pointer becomes a new empty list, which SetList relies on when it dereferences the
// result. The list is shared, not copied, so other holders of the pointer see changes to it.
PropValue PropValue::List(PropListP v) {
  PropValue p;
  p.kind = Kind::List;
  p.list = v ? std::move(v) : std::make_shared<PropList>();
  return p;
}

PropValue PropValue::Array(std::vector<PropValue> v) {
  PropValue p;
  p.kind = Kind::Array;
  p.array = std::move(v);
  return p;
}

double PropValue::AsDouble() const {
  if (kind == Kind::Int)
    return isSigned ? static_cast<double>(integer) : static_cast<double>(static_cast<std::uint64_t>(integer));
  if (kind == Kind::Float) return number;
  return 0;
}

UTF16String PropValue::AsUTF16() const {
  if (kind == Kind::UString) return utext;
  if (kind == Kind::String) return ToUTF16(text);
  return {};
}

std::string PropValue::AsUTF8() const {
  // Returned as stored, with no check that it is valid UTF-8.
  if (kind == Kind::String) return text;
  if (kind == Kind::UString) return ToUTF8(utext);
  return {};
}

const char* PropValue::KindName() const {
  switch (kind) {
    case Kind::Int:
      return "int";
    case Kind::Float:
      return "float";
    case Kind::Bool:
      // In the XML a bool has no text; the element's name is the value.
      return flag ? "true" : "false";
    case Kind::String:
      return "string";
    case Kind::UString:
      return "ustring";
    case Kind::List:
      return "prop.list";
    case Kind::Array:
      return "array";
  }
  return "?";
}

// The pointer leads into the vector, so adding or removing pairs can leave it dangling.
const PropValue* PropList::Find(std::string_view key) const {
  for (const Pair& pair : pairs_)
    if (pair.first == key) return &pair.second;
  return nullptr;
}

void PropList::Set(std::string key, PropValue value) {
  for (Pair& pair : pairs_) {
    if (pair.first == key) {
      // Replaced in place, so the pair keeps its position in the order.
      pair.second = std::move(value);
      return;
    }
  }
  pairs_.emplace_back(std::move(key), std::move(value));
}

bool PropList::Remove(std::string_view key) {
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->first == key) {
      pairs_.erase(it);
      // Keys are unique, so the search can stop here, where the erase has also made the iterator
      // invalid.
      return true;
    }
  }
  return false;
}

std::optional<std::int64_t> PropList::GetInt(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || v->kind != PropValue::Kind::Int) return std::nullopt;
  // The stored bits as they are: an unsigned 64-bit value above the signed maximum comes out
  // negative.
  return v->integer;
}

std::optional<double> PropList::GetFloat(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || !v->IsNumber()) return std::nullopt;
  return v->AsDouble();
}

std::optional<bool> PropList::GetBool(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || v->kind != PropValue::Kind::Bool) return std::nullopt;
  return v->flag;
}

std::optional<std::string> PropList::GetString(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || v->kind != PropValue::Kind::String) return std::nullopt;
  return v->text;
}

std::optional<UTF16String> PropList::GetUString(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || !v->IsText()) return std::nullopt;
  return v->AsUTF16();
}

PropListP PropList::GetList(std::string_view key) const {
  const PropValue* v = Find(key);
  if (!v || v->kind != PropValue::Kind::List) return nullptr;
  // Shared with this list, so a change made through the pointer shows here too.
  return v->list;
}

// A list already under the key is kept with its contents. The reference leads to the list's own
// heap object, so it stays good when more pairs are added, but not once the value is replaced or
// removed and nobody else holds the list.
PropList& PropList::SetList(std::string key) {
  for (Pair& pair : pairs_) {
    if (pair.first == key) {
      if (pair.second.kind != PropValue::Kind::List) pair.second = PropValue::List(nullptr);
      return *pair.second.list;
    }
  }
  pairs_.emplace_back(std::move(key), PropValue::List(nullptr));
  return *pairs_.back().second.list;
}

}  // namespace yulcore::proplist
