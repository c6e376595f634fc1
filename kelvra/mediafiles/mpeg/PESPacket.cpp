/*
 * Splits a PES packet into header and payload and extracts its PTS; a failed Set leaves a null
 * start, which ReadPesTimestamp rejects.
 */
#include "mediafiles/mpeg/PESPacket.h"

namespace qd::mpeg {

bool PESPacket::Set(const std::uint8_t* packetStart, std::uint32_t packetSize) {
  *this = PESPacket();
  if (!packetStart || packetSize < 6) return false;
  std::uint32_t header = 6;
  // Without this top bit the payload is taken to start right after the six fixed bytes.
  if (packetSize > 6 && (packetStart[6] & 0x80)) {
    if (packetSize < 9) return false;
    header = 9u + packetStart[8];
    if (header > packetSize) return false;
  }
  start = packetStart;
  payload = packetStart + header;
  headerSize = header;
  totalSize = packetSize;
  payloadSize = packetSize - header;
  return true;
}

bool ReadPesTimestamp(const PESPacket& packet, std::uint64_t* pts) {
  *pts = 0;
  const std::uint8_t* b = packet.start;
  // The PTS occupies bytes 9 to 13, so the header itself must reach 14 bytes.
  if (!b || packet.totalSize < 14 || packet.headerSize < 14 || !(b[7] & 0x80)) return false;
  *pts = (static_cast<std::uint64_t>(b[9] & 0x0E) << 29) | (static_cast<std::uint64_t>(b[10]) << 22) |
         (static_cast<std::uint64_t>(b[11] >> 1) << 15) | (static_cast<std::uint64_t>(b[12]) << 7) |
         (b[13] >> 1);
  return true;
}

}  // namespace qd::mpeg
