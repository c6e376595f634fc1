#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// A 188-byte transport packet as the demultiplexer and the writers read it.
// Only the fields the program needs are decoded; the helpers never look past
// the packet, whatever its adaptation field claims.
struct TSPacket {
  static constexpr std::size_t kSize = 188;
  static constexpr std::uint8_t kSyncByte = 0x47;

  const std::uint8_t* bytes = nullptr;

  explicit TSPacket(const std::uint8_t* packet) : bytes(packet) {}

  bool HasSync() const { return bytes[0] == kSyncByte; }
  bool TransportError() const { return (bytes[1] & 0x80) != 0; }
  bool PayloadUnitStart() const { return (bytes[1] & 0x40) != 0; }
  int Pid() const { return ((bytes[1] & 0x1F) << 8) | bytes[2]; }
  int AdaptationFieldControl() const { return (bytes[3] >> 4) & 3; }
  int ContinuityCounter() const { return bytes[3] & 15; }
  bool CarriesPayload() const { return (AdaptationFieldControl() & 1) != 0; }

  // Start of the payload, or null when the packet carries none or its
  // adaptation field length would leave no room for one.
  const std::uint8_t* Payload() const;
  // Bytes of payload; 0 whenever Payload() is null.
  std::size_t PayloadSize() const;
};

// Start and length of the PSI section in a payload that begins a section:
// the pointer_field is skipped. Returns null when the pointer points past the
// payload.
const std::uint8_t* PsiSection(const std::uint8_t* payload, std::size_t size, std::size_t* available);

}  // namespace qd::mpeg
