#pragma once

#include <string>
#include <string_view>

namespace yulcore {

// The core library's UTF-16 string.
using UTF16String = std::u16string;

// UTF-8 to UTF-16. Invalid or truncated sequences become U+FFFD.
UTF16String ToUTF16(std::string_view utf8);

// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string ToUTF8(std::u16string_view utf16);

}  // namespace yulcore
