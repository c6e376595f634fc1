#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "yulcore/Utf16.h"

// Text and path helpers shared by the clip model and the application. Fixed
// text buffers of the program hold 1,024 UTF-16 units: 1,023 characters and
// a terminating zero.
namespace kelvra::utility {

inline constexpr std::size_t kPathBufferUnits = 1024;

// Copies at most `capacity` - 1 units of `text` into `buffer` and ends it with
// a zero unit; nothing is written when `capacity` is 0.
void CopyStringToBuffer(std::u16string_view text, char16_t* buffer, std::size_t capacity);

// Zero-terminated text as a core string; null gives the empty string.
yulcore::UTF16String MakeUTF16String(const char16_t* text);

// A core string as a standard one, through a buffer of 1,024 units: at most
// 1,023 units are kept.
std::u16string ToStdWString(const yulcore::UTF16String& text);

// Replaces the text from the last "." after the last separator ("/" or "\")
// by `extension` (with its dot), or appends it when there is no such ".";
// false when the extension was already exactly that.
bool SetFileExtension(std::u16string& path, std::u16string_view extension);

// `name` up to its last "." when the text from that "." on begins with
// exactly `extension` (case matters, `extension` not empty); otherwise the
// whole name.
std::u16string StripExtension(std::u16string_view name, std::u16string_view extension);

// `path` without its extension when the text from its last "." is exactly
// `extension`; otherwise (also for an empty `extension`) the whole path.
std::u16string RemoveFileExtension(std::u16string_view path, std::u16string_view extension);

// `text` with "^1" .. "^9" replaced by the parameters in that order (a
// missing parameter leaves an empty place); "^" before anything else stays.
std::u16string FillParameters(std::u16string_view text,
                              std::initializer_list<std::u16string_view> parameters);

}  // namespace kelvra::utility
