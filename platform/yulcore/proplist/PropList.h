#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yulcore/Utf16.h"

namespace yulcore::proplist {

class PropList;
using PropListP = std::shared_ptr<PropList>;

// One typed value of a property list: an integer (with its signedness and
// width in bits, kept so a list writes back as it was read), a float, a
// bool, an 8-bit or a UTF-16 string, a nested list or an array of values.
struct PropValue {
  enum class Kind { Int, Float, Bool, String, UString, List, Array };

  Kind kind = Kind::Int;
  std::int64_t integer = 0;
  bool isSigned = true;
  int bits = 32;
  double number = 0;
  bool flag = false;
  std::string text;
  UTF16String utext;
  PropListP list;
  std::vector<PropValue> array;

  static PropValue Int(std::int64_t v, bool isSigned = true, int bits = 32);
  static PropValue Float(double v);
  static PropValue Bool(bool v);
  static PropValue String(std::string v);
  static PropValue UString(UTF16String v);
  static PropValue List(PropListP v);
  static PropValue Array(std::vector<PropValue> v);

  bool IsNumber() const { return kind == Kind::Int || kind == Kind::Float; }
  bool IsText() const { return kind == Kind::String || kind == Kind::UString; }
  // Numbers as double (ints widen); 0 for other kinds.
  double AsDouble() const;
  // Either string kind as UTF-16 (8-bit strings are UTF-8).
  UTF16String AsUTF16() const;
  std::string AsUTF8() const;
  // The kind's name as it appears in the XML ("int", "ustring", ...).
  const char* KindName() const;
};

// An ordered list of key and value pairs; a key appears at most once. Panels
// keep their saved state in one, and layouts are read into one.
class PropList {
 public:
  using Pair = std::pair<std::string, PropValue>;

  const std::vector<Pair>& Pairs() const { return pairs_; }
  bool Empty() const { return pairs_.empty(); }
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  const PropValue* Find(std::string_view key) const;

  // Replaces the value of `key`, or appends the pair.
  void Set(std::string key, PropValue value);
  bool Remove(std::string_view key);
  void Clear() { pairs_.clear(); }

  // Typed reads with a fallback for a missing key or another kind.
  std::optional<std::int64_t> GetInt(std::string_view key) const;
  std::optional<double> GetFloat(std::string_view key) const;  // ints widen
  std::optional<bool> GetBool(std::string_view key) const;
  std::optional<std::string> GetString(std::string_view key) const;   // 8-bit only
  std::optional<UTF16String> GetUString(std::string_view key) const;  // either string kind
  PropListP GetList(std::string_view key) const;

  void SetInt32(std::string key, std::int32_t v) { Set(std::move(key), PropValue::Int(v, true, 32)); }
  void SetUInt32(std::string key, std::uint32_t v) { Set(std::move(key), PropValue::Int(v, false, 32)); }
  void SetFloat(std::string key, double v) { Set(std::move(key), PropValue::Float(v)); }
  void SetBool(std::string key, bool v) { Set(std::move(key), PropValue::Bool(v)); }
  void SetString(std::string key, std::string v) { Set(std::move(key), PropValue::String(std::move(v))); }
  void SetUString(std::string key, UTF16String v) { Set(std::move(key), PropValue::UString(std::move(v))); }
  // The nested list under `key`, made (replacing any other value) when absent.
  PropList& SetList(std::string key);

 private:
  std::vector<Pair> pairs_;
};

}  // namespace yulcore::proplist
