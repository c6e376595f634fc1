/*
 * Gives the inline 4-wide and 8-wide prediction kernels ordinary linkable definitions, each
 * passing its arguments straight through, so the arithmetic lives only in the inline header.
 */
#include "simd/mc/McFixedVector.h"

#include "simd/mc/McFixedVectorInline.h"

namespace simd::mc {

void OneRef4WideVector(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep) {
  // residualStep counts bytes, not 16-bit elements. Rows other than 4 go in pairs, so 3 would
  // write a fourth row.
  fixed::OneRef4Wide(rows, code, ref, refStep, residual, residualStep, dst, dstStep);
}

void TwoRef4WideVector(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                       std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep) {
  // Each prediction is rounded before the two are averaged, rounding up: 10 and 13 give 12, and a
  // residual of -20 then saturates to 0.
  fixed::TwoRef4Wide(rows, codeF, codeB, refF, refStepF, refB, refStepB, residual, residualStep, dst,
                     dstStep);
}

void OneRef8WideVector(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep) {
  // The residual is read unconditionally, so it must not be null.
  fixed::OneRef8WideAny(rows, code, ref, refStep, residual, residualStep, dst, dstStep);
}

void TwoRef8WideVector(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                       std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep) {
  // The codes pick a table entry once per block: codeF 2 and codeB 1 give 4 * 2 + 1 = 9, the <2,
  // 1> loop.
  fixed::TwoRef8WideAny(rows, codeF, codeB, refF, refStepF, refB, refStepB, residual, residualStep, dst,
                        dstStep);
}

}  // namespace simd::mc
