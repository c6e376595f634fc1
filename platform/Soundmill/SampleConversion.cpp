/*
 * Converts samples where they lie, copying each through memcpy so the memory needs no particular
 * alignment; -2^30 becomes -0.5.
 */
#include "Soundmill/SampleConversion.h"

#include <cstdint>
#include <cstring>

namespace KZ {

void ConvertInt32ToFloat32InPlace(void* samples, std::size_t count) {
  unsigned char* p = static_cast<unsigned char*>(samples);
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    const float f = static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    std::memcpy(p, &f, 4);
  }
}

}  // namespace KZ
