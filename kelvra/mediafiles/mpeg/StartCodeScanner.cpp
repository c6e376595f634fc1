#include "mediafiles/mpeg/StartCodeScanner.h"

#include <cstring>

namespace qd::mpeg {

std::size_t FindStartCode(const std::uint8_t* data, std::size_t size, std::size_t from) {
  // The 01 of a prefix lies two bytes in; memchr finds candidates far faster
  // than a byte loop through long slices.
  std::size_t at = from + 2;
  while (at + 1 < size) {
    const void* one = std::memchr(data + at, 1, size - 1 - at);
    if (one == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - data);
    if (data[at - 1] == 0 && data[at - 2] == 0) return at - 2;
    ++at;
  }
  return size;
}

}  // namespace qd::mpeg
