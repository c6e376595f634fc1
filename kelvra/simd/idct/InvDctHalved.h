#pragma once

#include <cstdint>

namespace simd {

// The 8x8 inverse DCT of `block` reduced to 4x4 by averaging each 2x2 group
// of its samples, computed directly: averaging two neighbouring samples of an
// 8-point inverse DCT equals a 4-point transform of the coefficients folded
// in pairs (coefficient 4 drops out), so the reduced block costs a fraction
// of the full transform and is not rounded twice. Writes 4 rows of 4 signed
// 16-bit values, `dstStep` values apart, each the average rounded to the
// nearest integer.
void InvDct8x8Halved(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);

// The same transform reduced in width only: 8 rows of 4 values, each the
// average of two horizontal neighbours (for field-coded blocks, whose rows
// belong to one field and are averaged with the other field's afterwards).
void InvDct8x8HalfWidth(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);

// The reduced transform of an intra block as samples: InvDct8x8Halved
// clipped to 0..255, 4 rows of 4 bytes, `dstStep` bytes apart. It may differ
// by one from averaging the samples InvDct8x8Add writes, which are rounded
// and clipped before the average (by two where that clipping took part), and
// costs about a quarter of that.
void InvDct8x8AddHalved(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);

// InvDct8x8Halved added to 4 rows of 4 bytes at `dst` (`dstStep` bytes
// apart), saturated to 0..255: the bytes a prediction there would have with
// that block's reduced transform as its residual.
void InvDct8x8AddToHalved(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);

// The builds behind the four, chosen once at start by the processor: SSE2
// everywhere, AVX2 where the processor has it. They give the same bytes.
namespace variants {
void InvDct8x8HalvedSse2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
void InvDct8x8HalfWidthSse2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
void InvDct8x8HalvedAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
void InvDct8x8HalfWidthAvx2(const std::int16_t* block, std::int16_t* dst, std::int32_t dstStep);
void InvDct8x8AddHalvedSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
void InvDct8x8AddHalvedAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
void InvDct8x8AddToHalvedSse2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
void InvDct8x8AddToHalvedAvx2(const std::int16_t* block, std::uint8_t* dst, std::int32_t dstStep);
// Whether the AVX2 build was chosen.
bool HalvedHasAvx2();
}  // namespace variants

}  // namespace simd
