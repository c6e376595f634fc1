#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace QBF {

// A count of bytes, the value a provider gives for a size so that the panel
// can format and sort it as a number.
class ByteSize {
 public:
  ByteSize() = default;
  explicit ByteSize(std::uint64_t count) : count_(count) {}
  virtual ~ByteSize() = default;
  ByteSize(const ByteSize&) = default;
  ByteSize& operator=(const ByteSize&) = default;

  std::uint64_t Count() const { return count_; }
  bool operator==(const ByteSize& other) const { return count_ == other.count_; }
  bool operator!=(const ByteSize& other) const { return !(*this == other); }

 private:
  std::uint64_t count_ = 0;
};

// One field of a row: nothing, a text (UTF-8), a wide text (UTF-16), a byte
// count or a list of values. The five kinds stay apart: an empty text is not
// the empty value.
class FieldValue {
 public:
  using List = std::vector<FieldValue>;

  FieldValue() = default;
  FieldValue(std::string text) : value_(std::move(text)) {}     // NOLINT: a text converts
  FieldValue(const char* text) : value_(std::string(text)) {}   // NOLINT
  FieldValue(std::u16string text) : value_(std::move(text)) {}  // NOLINT
  FieldValue(ByteSize size) : value_(size) {}                   // NOLINT
  FieldValue(List list) : value_(std::move(list)) {}            // NOLINT

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  const std::string* Text() const { return std::get_if<std::string>(&value_); }
  const std::u16string* WideText() const { return std::get_if<std::u16string>(&value_); }
  const ByteSize* Size() const { return std::get_if<ByteSize>(&value_); }
  const List* Items() const { return std::get_if<List>(&value_); }

  bool operator==(const FieldValue& other) const { return value_ == other.value_; }
  bool operator!=(const FieldValue& other) const { return !(*this == other); }

 private:
  std::variant<std::monostate, std::string, std::u16string, ByteSize, List> value_;
};

// Field name to value, in byte order of the names.
using ContentRow = std::map<std::string, FieldValue>;
// Item key to row, in byte order of the keys.
using ProviderContent = std::map<std::string, ContentRow>;

}  // namespace QBF
