#pragma once

#include <string>
#include <string_view>

#include "yulcore/Utf16.h"

namespace KWB {

// UTF-16 text as UTF-8 and back (the foundation's "standard" strings are
// UTF-8 here). Broken input becomes U+FFFD.
inline std::string MakeStdString(std::u16string_view text) { return yulcore::ToUTF8(text); }
inline std::u16string MakeString(std::string_view text) { return yulcore::ToUTF16(text); }

// Text in the system's single-byte code page and back. The code page is
// UTF-8 here, so these are the same conversions; a null text is empty.
struct StringUtils {
  static std::u16string CodePageMultiByteToUnicode16(const char* text) {
    return text != nullptr ? yulcore::ToUTF16(text) : std::u16string();
  }
  static std::string Unicode16ToCodePageMultiByte(std::u16string_view text) { return yulcore::ToUTF8(text); }
  // The whole text, NUL characters inside it included.
  static std::string ToMultiByte(std::u16string_view text) { return yulcore::ToUTF8(text); }
};

}  // namespace KWB
