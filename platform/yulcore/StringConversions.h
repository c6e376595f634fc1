#pragma once
#include <string_view>

#include "yulcore/Utf16.h"

namespace yulcore::utility {

// UTF-8 to UTF-16 (broken sequences become U+FFFD).
UTF16String UTF8to16(std::string_view utf8);
std::string UTF16to8(std::u16string_view utf16);

// A decimal number at the start of `text` (spaces before it skipped, a sign
// allowed); 0 when there is none. With `flags` 1 a number that does not end
// the text is still taken. The double form gives NaN for "NaN" and the
// infinities for "Infinity"; the long form saturates at its 32-bit range
// and gives 0 for what no integer can stand for.
double StringToNumber(const UTF16String& text, int flags);
bool StringToNumber(const UTF16String& text, long& value, int flags);

}  // namespace yulcore::utility
