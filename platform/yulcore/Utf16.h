// UTF-8 and UTF-16 conversions of the core utility library.
#pragma once

#include <string>
#include <string_view>

namespace yulcore::utility {

// Converts UTF-16 text to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string UTF16to8(std::u16string_view text);

// Converts UTF-8 text to UTF-16. Every byte that does not begin a well-formed,
// shortest-form sequence becomes one U+FFFD, so no input is dropped silently.
std::u16string UTF8to16(std::string_view text);

}  // namespace yulcore::utility
