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

namespace utility {
// 8-bit text as UTF-16. ASCII widens unit for unit; other bytes are read as
// UTF-8, the system code page here (U+FFFD for bytes that are not).
UTF16String AsciiToUTF16(std::string_view text);
}  // namespace utility

}  // namespace yulcore
