/*
 * Makes a hash from text by adding its length and mixing in its bytes, and lays a hash out as a
 * GUID.
 */
#include "KWBFoundation/HashValue.h"

#include <cstring>

#include "KWBFoundation/MixHash.h"

namespace KWB {

HashValue::HashValue(const char* text) {
  if (!text) return;
  const std::size_t length = std::strlen(text);
  AddByteCount(static_cast<std::uint32_t>(length));
  MixHash::MixInData(*this, text, length);
}

com::GUID HashValue::AsGuid() const {
  com::GUID g;
  g.data1 = words[0];
  g.data2 = static_cast<std::uint16_t>(words[1] >> 16);
  g.data3 = static_cast<std::uint16_t>(words[1]);
  for (int b = 0; b < 4; ++b) {
    // 0x11223344 gives the bytes 11, 22, 33, 44.
    g.data4[b] = static_cast<std::uint8_t>(words[2] >> (24 - 8 * b));
    g.data4[4 + b] = static_cast<std::uint8_t>(words[3] >> (24 - 8 * b));
  }
  return g;
}

}  // namespace KWB
