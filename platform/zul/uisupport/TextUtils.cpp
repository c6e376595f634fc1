/*
 * Trims text, and builds number parsing and key lookup on the trimmed result.
 */
#include "zul/uisupport/TextUtils.h"

#include <charconv>
#include <cstdint>

#include "yulcore/Localizer.h"

namespace zul::uisupport {

std::string TextUtils::Trim(std::string_view text) {
  const char* blank = " \t\r\n";
  std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blank);
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::int32_t> TextUtils::ParseInt32(std::string_view text) {
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::int32_t value = 0;
  const char* end = trimmed.data() + trimmed.size();
  auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12a" fails the end test, while a
  // number too large for 32 bits sets ec.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::u16string TextUtils::LocalizeParenthesized(const std::string& text) {
  std::string key = Trim(text);
  // The size test comes first because front() and back() need a non-empty string.
  if (key.size() >= 2 && key.front() == '(' && key.back() == ')') key = key.substr(1, key.size() - 2);
  return yulcore::config::Localize(key);
}

}  // namespace zul::uisupport
