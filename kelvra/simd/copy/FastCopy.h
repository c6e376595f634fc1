#pragma once

// The bulk byte copy of the large transforms, one member per SSE level (the
// same bytes, different thresholds and loads). Source and destination must
// not overlap.

#include <cstdint>

#include "simd/Primitives.h"

namespace simd {

// Copies len bytes (len > 0) and returns dst. Large copies stream past the
// caches when the processor reports a largest cache of at most twice the
// length (level 3: from 512 KiB, level 2: above 128 KiB).
void* FastCopySse2(const void* src, void* dst, std::int32_t len);
void* FastCopySse3(const void* src, void* dst, std::int32_t len);

// -8 when src or dst is null (tested first), -6 when len < 1, else the copy
// and 0.
Status CopyBytesSse2(const void* src, void* dst, std::int32_t len);
Status CopyBytesSse3(const void* src, void* dst, std::int32_t len);

}  // namespace simd
