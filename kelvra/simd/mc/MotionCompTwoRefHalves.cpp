// Two-reference prediction of blocks that have no slot of their own.

#include <cstddef>

#include "simd/Primitives.h"

namespace simd {

// Full-height 4:2:2 chroma with two references: two halves through the
// half-height slot, so all rows are predicted and nothing beside the block is
// written.
namespace {

// Splits the block at row HalfRows and calls `half` twice, the second time with the four data
// pointers moved down by that many rows. The half-pel modes, the steps and roundControl are the
// same in both calls, so both halves are predicted by one rule. HalfRows must equal the rows that
// `half` covers, or the halves would overlap or leave a gap.
template <int HalfRows>
Status TwoRefInHalves(Status (*half)(const std::uint8_t*, std::int32_t, HalfPelMode, const std::uint8_t*,
                                     std::int32_t, HalfPelMode, const std::int16_t*, std::int32_t,
                                     std::uint8_t*, std::int32_t, std::uint32_t),
                      const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                      const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                      const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                      std::int32_t dstStep, std::uint32_t roundControl) {
  // This has to come before the pointer arithmetic: a null pointer moved by rows x step is no
  // longer null, so the second call could not recognise it.
  if (refF == nullptr || refB == nullptr || residual == nullptr || dst == nullptr) return kStatusNullPointer;
  half(refF, refStepF, halfPelModeF, refB, refStepB, halfPelModeB, residual, residualStep, dst, dstStep,
       roundControl);
  const std::ptrdiff_t rows = HalfRows;
  // residualStep counts bytes, so the offset goes onto a byte pointer; on the int16 pointer it
  // would reach twice as far. With 8 rows and a step of 16 the second half starts 128 bytes, or 64
  // values, in.
  const auto* residualBytes = reinterpret_cast<const std::uint8_t*>(residual) + rows * residualStep;
  return half(refF + rows * refStepF, refStepF, halfPelModeF, refB + rows * refStepB, refStepB, halfPelModeB,
              reinterpret_cast<const std::int16_t*>(residualBytes), residualStep, dst + rows * dstStep,
              dstStep, roundControl);
}
}  // namespace

// Rows 0 to 7, then rows 8 to 15.
Status MotionCompTwoRef8x16(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                            const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                            const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                            std::int32_t dstStep, std::uint32_t roundControl) {
  return TwoRefInHalves<8>(&MotionCompTwoRef8x8, refF, refStepF, halfPelModeF, refB, refStepB, halfPelModeB,
                           residual, residualStep, dst, dstStep, roundControl);
}

// Rows 0 to 3, then rows 4 to 7.
Status MotionCompTwoRef4x8(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                           const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep, std::uint32_t roundControl) {
  return TwoRefInHalves<4>(&MotionCompTwoRef4x4, refF, refStepF, halfPelModeF, refB, refStepB, halfPelModeB,
                           residual, residualStep, dst, dstStep, roundControl);
}

}  // namespace simd
