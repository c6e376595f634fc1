#include "mediafiles/mpeg/TSPacket.h"

namespace qd::mpeg {

const std::uint8_t* TSPacket::Payload() const {
  switch (AdaptationFieldControl()) {
    case 1:
      return bytes + 4;
    case 3: {
      // An adaptation field of 183 bytes fills the packet; anything longer is
      // damage, and its "payload" would start outside the packet.
      const unsigned length = bytes[4];
      if (length >= 183) return nullptr;
      return bytes + 5 + length;
    }
    default:
      return nullptr;
  }
}

std::size_t TSPacket::PayloadSize() const {
  const std::uint8_t* payload = Payload();
  return payload ? static_cast<std::size_t>(bytes + kSize - payload) : 0;
}

const std::uint8_t* PsiSection(const std::uint8_t* payload, std::size_t size, std::size_t* available) {
  *available = 0;
  if (!payload || size < 1) return nullptr;
  const std::size_t skip = 1u + payload[0];
  if (skip >= size) return nullptr;
  *available = size - skip;
  return payload + skip;
}

}  // namespace qd::mpeg
