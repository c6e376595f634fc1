/*
 * Reads a picture header from the front of a byte block, using one cursor that only moves forward
 * and that the number-reading lambda shares.
 */
#include "mediafiles/imageio/PnmHeader.h"

#include <cctype>

namespace qd::imageio {

std::int64_t ParsePnmHeader(const std::uint8_t* bytes, std::size_t size, PnmHeader* header) {
  if (size < 2 || bytes[0] != 'P' || bytes[1] < '0' || bytes[1] > '6') return -1;
  PnmHeader h;
  h.type = static_cast<std::uint32_t>(bytes[1] - '0');
  std::size_t at = 2;
  auto number = [&]() {
    for (;;) {
      while (at < size && std::isspace(bytes[at])) ++at;
      if (at < size && bytes[at] == '#') {
        while (at < size && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    std::uint64_t value = 0;
    while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
      // Absurd values saturate; they are refused later.
      value = value * 10 + static_cast<std::uint64_t>(bytes[at++] - '0');
      // Clamping after every digit keeps the next multiplication by 10 far inside 64 bits, however
      // long the number is.
      if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(value);
  };
  // These calls must stay in file order, as each moves `at` past its number.
  h.width = number();
  h.height = number();
  h.maxValue = (h.type == 1 || h.type == 4) ? 1 : number();
  if (at < size) ++at;  // the one white-space character before the data
  if (header) *header = h;
  return static_cast<std::int64_t>(at);
}

}  // namespace qd::imageio
