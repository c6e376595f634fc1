#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace registry {

// Value types, numbered as the Windows registry numbers them.
enum ValueType : std::uint32_t {
  kNone = 0,
  kString = 1,        // REG_SZ: UTF-16 little-endian text with its terminating zero
  kExpandString = 2,  // REG_EXPAND_SZ
  kBinary = 3,        // REG_BINARY
  kDword = 4,         // REG_DWORD: 32-bit little-endian
  kMultiString = 7,   // REG_MULTI_SZ
  kQword = 11,        // REG_QWORD: 64-bit little-endian
};

// One value: its type and its bytes as the registry keeps them.
struct Value {
  std::uint32_t type = kNone;
  std::string data;

  static Value String(std::u16string_view text);
  static Value Dword(std::uint32_t number);
  static Value Qword(std::uint64_t number);
  static Value Binary(std::string_view bytes);

  // The text of a string value (without its terminating zero), or none for
  // another type.
  std::optional<std::u16string> AsString() const;
  std::optional<std::uint32_t> AsDword() const;
  std::optional<std::uint64_t> AsQword() const;

  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace registry
