#pragma once

#include <cstdint>

#include "framework/property/IPropertySet.h"

namespace qd::property {

// Reads values out of `set` and the sets below it into the variables whose
// addresses follow the format, scanf-like. Each request is a path of
// property names (with optional "[index]", "[*]" taking the index from an
// int argument) joined by "." through child sets, then "%", an optional
// width ("*" or digits), an optional "u" and a type letter:
//   B bool (true when the value is the atom TRUE), b 1 byte, w 2 bytes,
//   C D P a f i p 4 bytes, L d 8 bytes, g 16 bytes, s 8-bit text, S UTF-16 text.
// In names "!s", "!S" and "!i" insert an argument's text or number, and "!a"
// takes an atom argument in place of the name. Values are copied as stored.
// Returns 0, or the first failure (earlier requests keep what they read).
std::int32_t pgetf(IPropertySet* set, const char* format, ...);

}  // namespace qd::property
