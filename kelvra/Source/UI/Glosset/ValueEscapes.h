#pragma once

#include <string>
#include <string_view>

namespace orbek_private {

// Decodes the escapes of a dictionary text: first caret and backslash
// sequences ("^n" a line feed, "^Q" a double quote, "\t" a tab, "^^" one
// caret; "^1" .. "^9" and other unknown pairs stay as written), then
// character references "#{name}" and "#{U+20AC}", "#{u20AC}", "#{20AC}".
std::u16string DecodeValueEscapes(std::u16string_view text);

}  // namespace orbek_private
