#pragma once

#include <string>

namespace riffle {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text);

// Copies UTF-8 text, replacing every byte that does not begin a well-formed sequence (and
// overlong forms, surrogates, values past U+10FFFF) by U+FFFD.
std::string CleanUtf8(const char* text);

}  // namespace riffle
