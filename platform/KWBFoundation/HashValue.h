#pragma once

#include <cstdint>

#include "KWBFoundation/KWBExport.h"
#include "com/Guid.h"

namespace KWB {

// A 128-bit content hash as four 32-bit words. Words 0 to 2 are the digest;
// word 3 counts the bytes mixed in, which callers add before each
// MixHash::MixInData. Stored identities are made from these values, so the
// layout and the mixing never change without a conversion.
struct KWB_API HashValue {
  std::uint32_t words[4] = {0, 0, 0, 0};

  HashValue() = default;
  // The hash of a text: its byte count in word 3, then its bytes mixed in.
  // A null text gives the zero value.
  explicit HashValue(const char* text);

  // Adds `count` to the byte count (word 3).
  void AddByteCount(std::uint32_t count) { words[3] += count; }

  // The value as a GUID, the value itself left as it is (more may be mixed
  // in): data1 = word 0, data2 and data3 the high and low halves of word 1,
  // data4 the bytes of words 2 and 3, most significant first.
  com::GUID AsGuid() const;

  friend bool operator==(const HashValue&, const HashValue&) = default;
};
static_assert(sizeof(HashValue) == 16);

}  // namespace KWB
