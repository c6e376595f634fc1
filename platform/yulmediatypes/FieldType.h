#pragma once

#include <cstdint>

namespace yulmediatypes {

// The field order of interlaced pictures, as frames and requests carry it.
enum FieldType : std::uint32_t {
  kFieldType_Progressive = 0,
  kFieldType_UpperFirst = 1,
  kFieldType_LowerFirst = 2,
  // The order is not known (a guess may stand in for it).
  kFieldType_Unknown = 3,
  // The order is not fixed: it is taken from the request or the stream.
  kFieldType_Any = 4,
  kFieldType_Invalid = 0xFFFFFFFFu,
};

}  // namespace yulmediatypes
