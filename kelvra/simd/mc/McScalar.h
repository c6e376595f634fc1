#pragma once

// Plain sample arithmetic shared by the level-0 sized kernels and the
// fixed-shape kernels: one reference code (0 full, 1 vertical half, 2
// horizontal half, 3 both) per template argument, the rounding control taken
// whole from the caller, 32-bit style integer arithmetic with division that
// rounds toward zero.

#include <cstdint>
#include <cstring>

namespace simd::mc {

inline std::int32_t LoadResidual(const std::uint8_t* p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);  // residual rows need no alignment
  return v;
}

inline std::uint8_t Saturate(std::int64_t v) {
  if (v & ~std::int64_t{0xff}) return v > 255 ? 255 : 0;
  return static_cast<std::uint8_t>(v);
}

// Prediction of one sample at column x of `row`; `below` is the next row.
template <int Code>
inline std::int64_t PredictPlain(const std::uint8_t* row, const std::uint8_t* below, int x, std::int64_t rc) {
  if constexpr (Code == 0) {
    return row[x];
  } else if constexpr (Code == 1) {
    return (row[x] + below[x] - rc + 1) / 2;
  } else if constexpr (Code == 2) {
    return (row[x] + row[x + 1] - rc + 1) / 2;
  } else {
    return (row[x] + row[x + 1] + below[x] + below[x + 1] + 2 - rc) / 4;
  }
}

template <int Width, int Code>
inline void OneRefPlain(std::int32_t rows, const std::uint8_t* ref, std::int32_t refStep,
                        const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                        std::int32_t dstStep, std::uint32_t rc) {
  const auto* res = reinterpret_cast<const std::uint8_t*>(residual);
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = ref + std::ptrdiff_t{y} * refStep;
    const std::uint8_t* below = row + refStep;
    const std::uint8_t* resRow = res + std::ptrdiff_t{y} * residualStep;
    std::uint8_t* out = dst + std::ptrdiff_t{y} * dstStep;
    for (int x = 0; x < Width; ++x) {
      const std::int64_t p = PredictPlain<Code>(row, below, x, rc);
      out[x] = Saturate(p + LoadResidual(resRow + 2 * x));
    }
  }
}

template <int Width, int CodeF, int CodeB>
inline void TwoRefPlain(std::int32_t rows, const std::uint8_t* refF, std::int32_t refStepF,
                        const std::uint8_t* refB, std::int32_t refStepB, const std::int16_t* residual,
                        std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep,
                        std::uint32_t rc) {
  const auto* res = reinterpret_cast<const std::uint8_t*>(residual);
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* rowF = refF + std::ptrdiff_t{y} * refStepF;
    const std::uint8_t* rowB = refB + std::ptrdiff_t{y} * refStepB;
    const std::uint8_t* resRow = res + std::ptrdiff_t{y} * residualStep;
    std::uint8_t* out = dst + std::ptrdiff_t{y} * dstStep;
    for (int x = 0; x < Width; ++x) {
      const std::int64_t pF = PredictPlain<CodeF>(rowF, rowF + refStepF, x, rc);
      const std::int64_t pB = PredictPlain<CodeB>(rowB, rowB + refStepB, x, rc);
      // Doubling the residual inside the final halving equals adding it after
      // the rounded-up average; negative sums saturate to 0 either way.
      const std::int64_t u = pF + 2 * LoadResidual(resRow + 2 * x) + pB + 1;
      out[x] = Saturate(u / 2);
    }
  }
}

}  // namespace simd::mc
