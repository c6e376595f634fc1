#pragma once
// Texts and numbers as they cross between script values and the library:
// texts as UTF-8 on the library's side, UTF-16 on the engine's.
#include <cstdint>
#include <string>
#include <string_view>

#include "Jaxtel/ZqCore.h"

namespace ZqObjects::ScriptText {

// UTF-8 to UTF-16; a byte that is no UTF-8 becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// The engine's number of a value: numbers as they are, booleans 0 or 1,
// texts by their number scan (empty text 0, else NaN when no number), null
// 0, undefined and objects NaN.
double ToNumber(const ZqCore::Variant& value);
// The value's text form as UTF-8.
std::string Text(const ZqCore::Variant& value);
// The number of a version or number text by the engine's scan.
double ScanNumber(std::string_view text);

// `text` with every backslash doubled.
std::string DoubleBackslashes(std::string_view text);

}  // namespace ZqObjects::ScriptText
