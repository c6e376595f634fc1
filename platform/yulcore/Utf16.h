#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yulcore {

// The core library's UTF-16 string.
using UTF16String = std::u16string;

// UTF-8 to UTF-16. Invalid or truncated sequences become U+FFFD.
UTF16String ToUTF16(std::string_view utf8);

// True when every sequence is well-formed UTF-8: what ToUTF16 reads without
// a U+FFFD of its own.
bool IsValidUTF8(std::string_view text);

// What UTF-16 to UTF-8 makes of half a surrogate pair standing alone.
enum class UnpairedSurrogates {
  kReplace,  // U+FFFD: the text is valid UTF-8
  kKeep,     // three bytes of its own, so that the text reads back unit for unit
};

// UTF-16 to UTF-8.
std::string ToUTF8(std::u16string_view utf16, UnpairedSurrogates unpaired = UnpairedSurrogates::kReplace);

// The short forms code uses where text crosses to the operating system and
// back: UTF-16 to UTF-8 and UTF-8 to UTF-16, a null pointer being the empty
// text.
inline std::string Narrow(std::u16string_view utf16) { return ToUTF8(utf16); }
inline std::string Narrow(const char16_t* utf16) { return utf16 != nullptr ? ToUTF8(utf16) : std::string(); }
inline std::u16string Widen(std::string_view utf8) { return ToUTF16(utf8); }
inline std::u16string Widen(const char* utf8) { return utf8 != nullptr ? ToUTF16(utf8) : std::u16string(); }

// The pieces the conversions are made of, for readers and writers that code
// text a character at a time (streams, files read in blocks).
inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
inline char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}
// The code point at `text[i]` (a surrogate pair combined, half a pair as it
// stands); moves `i` past it.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i);
// Writes a code point (below 0x110000) as one or two UTF-16 units; returns
// how many.
std::size_t EncodeUTF16(char32_t c, char16_t* out);
// Writes a code point (below 0x110000) as one to four bytes of UTF-8; returns
// how many. Half a surrogate pair takes three bytes like any other unit.
std::size_t EncodeUTF8(char32_t c, char* out);
inline std::size_t EncodeUTF8(char32_t c, unsigned char* out) {
  return EncodeUTF8(c, reinterpret_cast<char*>(out));
}

namespace utility {
// 8-bit text as UTF-16. ASCII widens unit for unit; other bytes are read as
// UTF-8, the system code page here (U+FFFD for bytes that are not).
UTF16String AsciiToUTF16(std::string_view text);
// 8-bit text as stored by formats that keep one byte a character: each byte
// one unit, and back each unit's low byte. Not UTF-8: for what the formats
// wrote, byte for byte.
UTF16String Latin1ToUTF16(std::string_view text);
std::string UTF16ToLatin1(std::u16string_view text);
// 8-bit text whose coding nobody states (plug-ins' records): read as UTF-8,
// the system's 8-bit text, when it is valid UTF-8, else one byte a unit, so
// that no byte is lost.
UTF16String UTF8OrLatin1ToUTF16(std::string_view text);
}  // namespace utility

}  // namespace yulcore
