#pragma once

#include <cstddef>

namespace KZ {

// Turns `count` signed 32-bit integer samples into 32-bit floats in the same
// memory: full scale (2^31) becomes 1.0.
void ConvertInt32ToFloat32InPlace(void* samples, std::size_t count);

}  // namespace KZ
