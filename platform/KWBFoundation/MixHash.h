#pragma once

#include <cstddef>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Mixes bytes into a hash value.
class KWB_API MixHash {
 public:
  // Words 0 to 2 of `value` become the low 96 bits of XXH3-128 (seed 0) over
  // those three words as 12 little-endian bytes followed by `count` bytes of
  // `data`: word 0 the lowest 32 bits. Word 3, the byte count, is the
  // caller's and is neither read nor changed. Frozen: ids on disk depend on
  // it (XXH3's output is fixed since xxHash 0.8).
  static void MixInData(HashValue& value, const void* data, std::size_t count);
};

}  // namespace KWB
