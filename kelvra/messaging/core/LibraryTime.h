#pragma once

#include <cstdint>

namespace ZqObjects {

// The library's times: seconds since 1970 (UTC) from the process clock, so
// tests that hold a manual clock decide what "now" is.
std::int64_t nowSeconds();
// Milliseconds since 1970, for the texts that carry them.
double nowMilliseconds();

}  // namespace ZqObjects
