#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zul::uisupport {

// Small text helpers of the framework's readers.
class TextUtils {
 public:
  // Without leading and trailing white space.
  static std::string Trim(std::string_view text);
  // A whole decimal number (optional minus sign) that fits in 32 bits.
  static std::optional<std::int32_t> ParseInt32(std::string_view text);
  // A registry text "(key)" localised; a text without parentheses is
  // localised as it stands.
  static std::u16string LocalizeParenthesized(const std::string& text);
};

}  // namespace zul::uisupport
