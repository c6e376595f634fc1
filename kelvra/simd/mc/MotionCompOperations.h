/*
 * Turns a motion-compensation call into one kernel call, with level, width and row count fixed at
 * compile time. Sized operations pack their arguments into a block on the stack and pass it to a
 * kernel from the table for their level. Fixed 4-wide operations pass arguments directly, using
 * the vector routine from level 2 up when the rounding control is zero and a scalar table
 * otherwise. Null pointers are refused before anything is read or written; steps are passed on
 * unchecked.
 */
#pragma once

// The motion-compensation operations of each processor level: check the
// pointers, pick a kernel by the half-sample codes and the rounding bit, and
// call it with the operation's row count and its own arguments as the block.
// The dispatch records name these instances.

#include <cstdint>

#include "simd/Primitives.h"
#include "simd/mc/McFixedVector.h"

namespace simd::mc {

// Level 3 takes the SSE3 element and other nonzero levels the SSE2 one; 8-wide blocks have a
// single vector table.
template <int Level, int Width>
const McKernelTable& OneRefTable() {
  if constexpr (Width == 16) {
    return Level == 0 ? McOneRef16Int : McKernels16[Level == 3 ? 1 : 0];
  } else {
    return Level == 0 ? McOneRef8Int : McKernels8;
  }
}

template <int Level, int Width>
const McKernelTable& TwoRefTable() {
  if constexpr (Width == 16) {
    return Level == 0 ? McTwoRef16Int : McBiKernels16[Level == 3 ? 1 : 0];
  } else {
    return Level == 0 ? McTwoRef8Int : McBiKernels8;
  }
}

template <int Level, int Width, int Rows>
Status OneRefSized(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                   std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                   HalfPelMode halfPelMode, std::uint32_t roundControl) {
  if (ref == nullptr || residual == nullptr || dst == nullptr) return kStatusNullPointer;
  // The kernel receives this block as void*, so its type must be the one the chosen table's
  // kernels cast to.
  McArgs block{ref, refStep, residual, residualStep, dst, dstStep, halfPelMode, roundControl};
  // The tables expect index 2 x code + rounding bit, the layout their builders use.
  OneRefTable<Level, Width>()[McKernelIndex(halfPelMode, roundControl)](Rows, &block);
  return kStatusOk;
}

template <int Level, int Width, int Rows>
Status TwoRefSized(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                   const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                   const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                   std::int32_t dstStep, std::uint32_t roundControl) {
  if (refF == nullptr || refB == nullptr || residual == nullptr || dst == nullptr) return kStatusNullPointer;
  McBiArgs block{refF,     refStepF,     halfPelModeF, refB,    refStepB,    halfPelModeB,
                 residual, residualStep, dst,          dstStep, roundControl};
  // Here the expected index is 2 x forward code + 8 x backward code + rounding bit.
  TwoRefTable<Level, Width>()[McBiKernelIndex(halfPelModeF, halfPelModeB, roundControl)](Rows, &block);
  return kStatusOk;
}

// Fixed shapes (4 wide) use one set of tables at every level; the kernels read
// the rounding control themselves, so only the codes choose the entry.
template <int Rows>
constexpr const McOneRefFixedKernel* OneRefFixedTable() {
  // Row counts other than 4 and 8 fall through to the two-row table, so a new shape needs its own
  // case here.
  return Rows == 4 ? McOneRef4x4 : Rows == 8 ? McOneRef4x8 : McOneRef4x2;
}
template <int Rows>
constexpr const McTwoRefFixedKernel* TwoRefFixedTable() {
  return Rows == 4 ? McTwoRef4x4 : McTwoRef4x2;
}

// Levels 2 and 3 share one instance (Level 2) of each fixed-shape operation.
template <int Level, int Rows>
Status OneRefFixed(const std::uint8_t* ref, std::int32_t refStep, const std::int16_t* residual,
                   std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                   HalfPelMode halfPelMode, std::uint32_t roundControl) {
  if (ref == nullptr || residual == nullptr || dst == nullptr) return kStatusNullPointer;
  // The code sits in bits 2 and 3 of the mode: mode 8 gives code 2 and so entry 8 below.
  const std::uint32_t code = (halfPelMode >> 2) & 3u;
  if constexpr (Level >= 2) {
    // The vector routine takes no rounding control, so a nonzero value must go on to the scalar
    // kernels, which do.
    if (roundControl == 0) {
      OneRef4WideVector(Rows, static_cast<int>(code), ref, refStep, residual, residualStep, dst, dstStep);
      return kStatusOk;
    }
  }
  OneRefFixedTable<Rows>()[4 * code](ref, refStep, residual, residualStep, dst, dstStep, roundControl);
  return kStatusOk;
}

template <int Level, int Rows>
Status TwoRefFixed(const std::uint8_t* refF, std::int32_t refStepF, HalfPelMode halfPelModeF,
                   const std::uint8_t* refB, std::int32_t refStepB, HalfPelMode halfPelModeB,
                   const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                   std::int32_t dstStep, std::uint32_t roundControl) {
  if (refF == nullptr || refB == nullptr || residual == nullptr || dst == nullptr) return kStatusNullPointer;
  if constexpr (Level >= 2) {
    if (roundControl == 0) {
      TwoRef4WideVector(Rows, static_cast<int>((halfPelModeF >> 2) & 3u),
                        static_cast<int>((halfPelModeB >> 2) & 3u), refF, refStepF, refB, refStepB, residual,
                        residualStep, dst, dstStep);
      return kStatusOk;
    }
  }
  // Forward mode 8 and backward mode 4 give 2 + 4 x 1 = 6, matching the forward-fastest order of
  // the tables.
  const std::uint32_t index = ((halfPelModeF >> 2) & 3u) + 4 * ((halfPelModeB >> 2) & 3u);
  TwoRefFixedTable<Rows>()[index](refF, refStepF, halfPelModeF, refB, refStepB, halfPelModeB, residual,
                                  residualStep, dst, dstStep, roundControl);
  return kStatusOk;
}

}  // namespace simd::mc
