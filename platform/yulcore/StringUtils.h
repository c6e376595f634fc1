#pragma once

#include <cstdint>
#include <string_view>

#include "yulcore/Utf16.h"

namespace yulcore::utility {

// Text with case differences folded away (Unicode default case folding), for
// comparing names without regard to case: "Straße" and "STRASSE" fold alike.
UTF16String FoldCase(std::u16string_view text);

// Text in upper case by the Unicode rules of no particular language.
UTF16String ToUpperCase(std::u16string_view text);

// A number as text, "." before the decimals whatever the process locale:
// an integer, or a floating-point value with `decimals` decimals (0 to 17),
// rounded to nearest.
UTF16String NumberToString(std::int64_t value);
UTF16String NumberToString(double value, std::int32_t decimals);

}  // namespace yulcore::utility
