/*
 * Converts between encodings and reads numbers out of UTF-16 text; the integer form builds on the
 * floating-point one.
 */
#include "yulcore/StringConversions.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace yulcore::utility {

UTF16String UTF8to16(std::string_view utf8) { return ToUTF16(utf8); }

std::string UTF16to8(std::u16string_view utf16) { return ToUTF8(utf16); }

double StringToNumber(const UTF16String& text, int flags) {
  std::string ascii;
  // "?" cannot be part of a number, so parsing stops at the first non-ASCII unit.
  for (char16_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const char* begin = ascii.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return 0.0;
  // Trailing spaces are accepted either way: "12 " gives 12, while "12px" gives 0 without the flag
  // and 12 with it.
  if ((flags & 1) == 0) {
    while (*end == ' ') ++end;
    if (*end != '\0') return 0.0;
  }
  return value;
}

bool StringToNumber(const UTF16String& text, long& value, int flags) {
  const double number = StringToNumber(text, flags);
  if (std::isnan(number)) {
    value = 0;
    return false;
  }
  // Saturating first keeps infinities out of the cast.
  if (number >= 2147483647.0) {
    value = 2147483647L;
  } else if (number <= -2147483648.0) {
    value = -2147483647L - 1;
  } else {
    value = static_cast<long>(std::trunc(number));
  }
  return true;
}

}  // namespace yulcore::utility
