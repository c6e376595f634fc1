#pragma once

#include <array>
#include <cstdint>

namespace qd::debug {

// The fixed part of every record the debug server sends: 30 bytes,
// little-endian, followed by `nameLength` bytes of name.
struct ServerWorkItemHeader {
  static constexpr std::size_t kSize = 30;

  // 3 group registration, 4 item registration, 5 to 11 a value.
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  std::uint16_t nameLength = 0;
  // Kind 4: the group id, then zeros; values: their bytes (see the kinds).
  std::array<std::uint8_t, 8> value{};
  // Values: the time of the reading in microseconds; kind 4: the value
  // type; kind 3: 0.
  std::int64_t timeOrType = 0;
  // Kinds 3 and 4: the thread that made the record; values: 0.
  std::uint32_t threadId = 0;

  std::array<std::uint8_t, kSize> Serialize() const;
};

}  // namespace qd::debug
