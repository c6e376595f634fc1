/*
 * Hashes a type name byte by byte, xor before multiply; null or empty text gives 2166136261.
 */
#include "KWBMessaging/Message.h"

namespace KWB {

MessageID HashMessageTypeNameToMessageID(const char* typeName) {
  std::uint32_t hash = 2166136261u;
  for (const char* p = typeName; p != nullptr && *p != 0; ++p) {
    hash ^= static_cast<std::uint8_t>(*p);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace KWB
