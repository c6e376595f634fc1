#pragma once

#include <cstdint>

#include "framework/property/ResultCodes.h"

namespace qd::property {

// The ten fixed-width numeric kinds a stored number can be converted between.
enum class NumericKind : int {
  Int8 = 0,
  Int16 = 1,
  Int32 = 2,
  Int64 = 3,
  UInt8 = 4,
  UInt16 = 5,
  UInt32 = 6,
  UInt64 = 7,
  Float32 = 8,
  Float64 = 9,
};

// Converts the number in the first `sourceSize` bytes of the 8-byte
// little-endian `buffer` from `sourceType` to `destinationType`, in place.
// Returns 0 when the value survived exactly, kWarnNotExact when the converted
// value differs from the source (it is in the buffer all the same) and
// kErrWrongType when no conversion exists for these types and sizes.
std::int32_t ConvertValue(std::int32_t destinationType, std::int32_t sourceType, std::int32_t sourceSize,
                          unsigned char buffer[8]);

}  // namespace qd::property
