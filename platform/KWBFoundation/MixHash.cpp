#include "KWBFoundation/MixHash.h"

#include <cstring>

// The state on the stack, not from the library's allocator.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace KWB {

namespace {

XXH128_hash_t HashHeadAndData(const unsigned char (&head)[12], const void* data, std::size_t count) {
  // Most mixes are a few words: for those, one call over the bytes laid side
  // by side skips setting up the streaming state, and gives the same value.
  unsigned char joined[256];
  if (count <= sizeof joined - sizeof head) {
    std::memcpy(joined, head, sizeof head);
    if (count > 0) std::memcpy(joined + sizeof head, data, count);
    return XXH3_128bits(joined, sizeof head + count);
  }
  XXH3_state_t state;
  XXH3_128bits_reset(&state);
  XXH3_128bits_update(&state, head, sizeof head);
  XXH3_128bits_update(&state, data, count);
  return XXH3_128bits_digest(&state);
}

}  // namespace

void MixHash::MixInData(HashValue& value, const void* data, std::size_t count) {
  unsigned char head[12];
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) head[w * 4 + b] = static_cast<unsigned char>(value.words[w] >> (8 * b));
  const XXH128_hash_t h = HashHeadAndData(head, data, count);
  value.words[0] = static_cast<std::uint32_t>(h.low64);
  value.words[1] = static_cast<std::uint32_t>(h.low64 >> 32);
  value.words[2] = static_cast<std::uint32_t>(h.high64);
}

}  // namespace KWB
