#pragma once

// Vector forms of the fixed-shape (4 wide) kernels with rounding control 0,
// for levels 2 and 3: two rows at a time in the low eight bytes of a register
// (the four rows of a 4-row block in the whole register), with the byte
// arithmetic of the vector engine, so they store the same bytes as the plain
// kernels.

#include <cstdint>

namespace simd::mc {

// `code`: 0 full sample, 1 vertical half, 2 horizontal half, 3 both; `rows`
// even.
void OneRef4WideVector(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep);
void TwoRef4WideVector(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                       std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep);

// The same for blocks 8 wide (two rows at a time in the whole register),
// which the half-size decode predicts its luma in.
void OneRef8WideVector(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep);
void TwoRef8WideVector(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                       std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                       const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                       std::int32_t dstStep);

}  // namespace simd::mc
