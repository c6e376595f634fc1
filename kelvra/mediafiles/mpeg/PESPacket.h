#pragma once

#include <cstdint>

namespace qd::mpeg {

// One complete PES packet held in a stream buffer, as the demultiplexer hands
// it to its subclass.
struct PESPacket {
  const std::uint8_t* start = nullptr;    // the 00 00 01 prefix
  const std::uint8_t* payload = nullptr;  // first byte after the PES header
  std::uint32_t payloadSize = 0;
  std::uint32_t headerSize = 0;
  std::uint32_t totalSize = 0;

  // Describes the packet at `start` of `totalSize` bytes. Returns false, and
  // leaves the record empty, when the packet is too short for its own header
  // (an MPEG-2 header whose PES_header_data_length runs past the end).
  bool Set(const std::uint8_t* packetStart, std::uint32_t packetSize);
};

// The 33-bit PTS of a PES packet when its PTS flag is set (true); 0 and false
// otherwise, and when the packet is too short to hold one.
bool ReadPesTimestamp(const PESPacket& packet, std::uint64_t* pts);

}  // namespace qd::mpeg
