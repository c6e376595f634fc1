#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The framework's own text formatter. Conversions follow the printf letters,
// but width and precision follow rules stored texts were written with:
// - the width is also the maximum number of characters printed ("%2d" prints
//   123 as "12");
// - numbers pad to the width, with '0' when a precision or the '0' flag is
//   given ("%2.2d" prints 5 as "05"); texts pad on the left only up to the
//   precision and otherwise on the right up to the width;
// - x, X, p print upper-case hexadecimal; u prints like d; "ll" or "I64"
//   select 64-bit arguments, a single "l" is ignored;
// - an unknown conversion prints nothing and takes no argument; a null text
//   prints "null".
// Narrow output carries characters above 0x7F in a 7-bit group encoding: the
// low 7 bits with the top bit set, repeated while more remains, then the rest
// with the top bit clear (U+00E9 is E9 01).
namespace qd::os {

// Receives one character; a negative result stops the formatting.
using FormatCallback = std::int32_t (*)(std::int32_t character, void* context);

std::int32_t FormatEngine(const char* format, va_list args, FormatCallback callback, void* context);
std::int32_t FormatEngineWide(const char16_t* format, va_list args, FormatCallback callback, void* context);

// To standard output; returns the characters written.
std::int32_t Printf(const char* format, ...);

// Into a buffer of `size` bytes (16-bit units for the wide form): at most
// size - 1 characters and always a terminator. Returns the characters stored.
std::int32_t FormatString(char* buffer, std::uint32_t size, const char* format, ...);
std::int32_t FormatStringV(char* buffer, std::uint32_t size, const char* format, va_list args);
std::int32_t FormatWideString(char16_t* buffer, std::uint32_t size, const char16_t* format, ...);

}  // namespace qd::os

// Text and number helpers of the value types.
std::size_t QDWcsLen(const char16_t* text);
// -1, 0 or 1, comparing units as unsigned 16-bit values.
int QDWcsCmp(const char16_t* a, const char16_t* b);
bool QDIsWSpace(char16_t c);
bool QDIsWXDigit(char16_t c);

// Digits 0-9 then A-Z. A negative value gets a '-' only in base 10; in any
// other base its bits print as unsigned. The buffer needs 66 characters.
char* QDItoA(std::int32_t value, char* buffer, int base);
char* QDI64toA(std::int64_t value, char* buffer, int base);
char16_t* QDItoW(std::int32_t value, char16_t* buffer, int base);
char16_t* QDI64toW(std::int64_t value, char16_t* buffer, int base);

// An optional '-', then every character up to the end adds (c - '0') after
// multiplying by 10: no digit check and no overflow check, as stored texts
// expect.
std::int64_t QDWtoI64(const char16_t* text);
