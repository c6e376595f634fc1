#pragma once

// The fixed-width vector kernels of McFixedVector.h as inline functions, for
// callers that predict many small blocks and gain from having them inlined
// (the half-size decode): the same code, so the same bytes. OneRef4Wide,
// TwoRef4Wide, OneRef8WideAny and TwoRef8WideAny are the inline forms of
// OneRef4WideVector, TwoRef4WideVector, OneRef8WideVector and
// TwoRef8WideVector.

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace simd::mc::fixed {

inline __m128i Load4(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtsi32_si128(v);
}

// Four bytes of rows y and y + 1 at `p`, in bytes 0-3 and 4-7.
inline __m128i RowPair(const std::uint8_t* p, std::int32_t step) {
  return _mm_unpacklo_epi32(Load4(p), Load4(p + step));
}

// Four bytes of rows y to y + 3 at `p`, in bytes 0-3, 4-7, 8-11 and 12-15.
inline __m128i RowQuad(const std::uint8_t* p, std::int32_t step) {
  return _mm_unpacklo_epi64(RowPair(p, step), RowPair(p + 2 * std::ptrdiff_t{step}, step));
}

// Eight bytes of rows y and y + 1 at `p`, in bytes 0-7 and 8-15.
inline __m128i WideRowPair(const std::uint8_t* p, std::int32_t step) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + step)));
}

// The prediction of the samples `rows` loads from y on (rounding control 0),
// exact in bytes as the vector engine forms it.
template <class LoadRows>
inline __m128i PredictRows(int code, const std::uint8_t* p, std::int32_t step, LoadRows rows) {
  switch (code) {
    case 0:
      return rows(p);
    case 1:
      return _mm_avg_epu8(rows(p), rows(p + step));
    case 2:
      return _mm_avg_epu8(rows(p), rows(p + 1));
    default: {
      const __m128i ones = _mm_set1_epi8(1);
      const __m128i a = rows(p), b = rows(p + 1);
      const __m128i c = rows(p + step), d = rows(p + step + 1);
      const __m128i topH = _mm_avg_epu8(a, b);
      const __m128i topE = _mm_and_si128(_mm_xor_si128(a, b), ones);
      const __m128i topF = _mm_subs_epu8(topH, topE);
      const __m128i bottomH = _mm_avg_epu8(c, d);
      const __m128i bottomE = _mm_and_si128(_mm_xor_si128(c, d), ones);
      return _mm_avg_epu8(topF, _mm_subs_epu8(bottomH, _mm_andnot_si128(topE, bottomE)));
    }
  }
}

// Two rows (Rows 2) or four (Rows 4) of a block 4 wide.
template <int Rows>
inline __m128i Predict(int code, const std::uint8_t* p, std::int32_t step) {
  return PredictRows(code, p, step, [step](const std::uint8_t* at) {
    return Rows == 4 ? RowQuad(at, step) : RowPair(at, step);
  });
}

// Two rows of a block 8 wide.
inline __m128i PredictWide(int code, const std::uint8_t* p, std::int32_t step) {
  return PredictRows(code, p, step, [step](const std::uint8_t* at) { return WideRowPair(at, step); });
}

// Adds two rows of eight residuals and stores the saturated bytes.
inline void AddAndStoreWide(__m128i prediction, const std::int16_t* residual, std::int32_t residualStep,
                            std::uint8_t* dst, std::int32_t dstStep) {
  const auto* res = reinterpret_cast<const std::uint8_t*>(residual);
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_adds_epi16(_mm_unpacklo_epi8(prediction, zero),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(res)));
  const __m128i bottom =
      _mm_adds_epi16(_mm_unpackhi_epi8(prediction, zero),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + residualStep)));
  const __m128i bytes = _mm_packus_epi16(top, bottom);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + dstStep), _mm_unpackhi_epi64(bytes, bytes));
}

// Adds two rows of four residuals and stores the saturated bytes.
inline void AddAndStore(__m128i prediction, const std::int16_t* residual, std::int32_t residualStep,
                        std::uint8_t* dst, std::int32_t dstStep) {
  const auto* res = reinterpret_cast<const std::uint8_t*>(residual);
  const __m128i r = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(res)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(res + residualStep)));
  const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(prediction, _mm_setzero_si128()), r);
  const __m128i bytes = _mm_packus_epi16(sum, sum);
  const std::int32_t first = _mm_cvtsi128_si32(bytes);
  const std::int32_t second = _mm_cvtsi128_si32(_mm_srli_epi64(bytes, 32));
  std::memcpy(dst, &first, 4);
  std::memcpy(dst + dstStep, &second, 4);
}

// Adds four rows of four residuals and stores the saturated bytes.
inline void AddAndStoreFour(__m128i prediction, const std::int16_t* residual, std::int32_t residualStep,
                            std::uint8_t* dst, std::int32_t dstStep) {
  const auto* res = reinterpret_cast<const std::uint8_t*>(residual);
  const auto row = [res, residualStep](int y) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(res + y * std::ptrdiff_t{residualStep}));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_adds_epi16(_mm_unpacklo_epi8(prediction, zero), _mm_unpacklo_epi64(row(0), row(1)));
  const __m128i bottom =
      _mm_adds_epi16(_mm_unpackhi_epi8(prediction, zero), _mm_unpacklo_epi64(row(2), row(3)));
  __m128i bytes = _mm_packus_epi16(top, bottom);
  for (int y = 0; y < 4; ++y) {
    const std::int32_t v = _mm_cvtsi128_si32(bytes);
    std::memcpy(dst + y * std::ptrdiff_t{dstStep}, &v, 4);
    bytes = _mm_srli_si128(bytes, 4);
  }
}

inline void OneRef4Wide(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                        const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                        std::int32_t dstStep) {
  if (rows == 4) {
    AddAndStoreFour(Predict<4>(code, ref, refStep), residual, residualStep, dst, dstStep);
    return;
  }
  for (std::int32_t y = 0; y < rows; y += 2) {
    AddAndStore(Predict<2>(code, ref, refStep), residual, residualStep, dst, dstStep);
    ref += 2 * std::ptrdiff_t{refStep};
    residual = reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(residual) +
                                                     2 * std::ptrdiff_t{residualStep});
    dst += 2 * std::ptrdiff_t{dstStep};
  }
}

inline void TwoRef4Wide(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                        std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                        const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                        std::int32_t dstStep) {
  if (rows == 4) {
    AddAndStoreFour(_mm_avg_epu8(Predict<4>(codeF, refF, refStepF), Predict<4>(codeB, refB, refStepB)),
                    residual, residualStep, dst, dstStep);
    return;
  }
  for (std::int32_t y = 0; y < rows; y += 2) {
    const __m128i prediction =
        _mm_avg_epu8(Predict<2>(codeF, refF, refStepF), Predict<2>(codeB, refB, refStepB));
    AddAndStore(prediction, residual, residualStep, dst, dstStep);
    refF += 2 * std::ptrdiff_t{refStepF};
    refB += 2 * std::ptrdiff_t{refStepB};
    residual = reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(residual) +
                                                     2 * std::ptrdiff_t{residualStep});
    dst += 2 * std::ptrdiff_t{dstStep};
  }
}

// The 8-wide loops with the half-sample codes fixed, so that the choice of
// interpolation is made once per block rather than once per pair of rows.
template <int Code>
inline void OneRef8Wide(std::int32_t rows, const std::uint8_t* ref, std::int32_t refStep,
                        const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                        std::int32_t dstStep) {
  for (std::int32_t y = 0; y < rows; y += 2) {
    AddAndStoreWide(PredictWide(Code, ref, refStep), residual, residualStep, dst, dstStep);
    ref += 2 * std::ptrdiff_t{refStep};
    residual = reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(residual) +
                                                     2 * std::ptrdiff_t{residualStep});
    dst += 2 * std::ptrdiff_t{dstStep};
  }
}

template <int CodeF, int CodeB>
inline void TwoRef8Wide(std::int32_t rows, const std::uint8_t* refF, std::int32_t refStepF,
                        const std::uint8_t* refB, std::int32_t refStepB, const std::int16_t* residual,
                        std::int32_t residualStep, std::uint8_t* dst, std::int32_t dstStep) {
  for (std::int32_t y = 0; y < rows; y += 2) {
    const __m128i prediction =
        _mm_avg_epu8(PredictWide(CodeF, refF, refStepF), PredictWide(CodeB, refB, refStepB));
    AddAndStoreWide(prediction, residual, residualStep, dst, dstStep);
    refF += 2 * std::ptrdiff_t{refStepF};
    refB += 2 * std::ptrdiff_t{refStepB};
    residual = reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(residual) +
                                                     2 * std::ptrdiff_t{residualStep});
    dst += 2 * std::ptrdiff_t{dstStep};
  }
}

using TwoRef8WideLoop = decltype(&TwoRef8Wide<0, 0>);

template <std::size_t... I>
constexpr std::array<TwoRef8WideLoop, 16> MakeTwoRef8Wide(std::index_sequence<I...>) {
  return {TwoRef8Wide<static_cast<int>(I / 4), static_cast<int>(I % 4)>...};
}
inline constexpr std::array<TwoRef8WideLoop, 16> kTwoRef8Wide =
    MakeTwoRef8Wide(std::make_index_sequence<16>{});

inline void OneRef8WideAny(std::int32_t rows, int code, const std::uint8_t* ref, std::int32_t refStep,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep) {
  switch (code & 3) {
    case 0:
      return OneRef8Wide<0>(rows, ref, refStep, residual, residualStep, dst, dstStep);
    case 1:
      return OneRef8Wide<1>(rows, ref, refStep, residual, residualStep, dst, dstStep);
    case 2:
      return OneRef8Wide<2>(rows, ref, refStep, residual, residualStep, dst, dstStep);
    default:
      return OneRef8Wide<3>(rows, ref, refStep, residual, residualStep, dst, dstStep);
  }
}

inline void TwoRef8WideAny(std::int32_t rows, int codeF, int codeB, const std::uint8_t* refF,
                           std::int32_t refStepF, const std::uint8_t* refB, std::int32_t refStepB,
                           const std::int16_t* residual, std::int32_t residualStep, std::uint8_t* dst,
                           std::int32_t dstStep) {
  kTwoRef8Wide[static_cast<std::size_t>(4 * (codeF & 3) + (codeB & 3))](rows, refF, refStepF, refB, refStepB,
                                                                        residual, residualStep, dst, dstStep);
}

}  // namespace simd::mc::fixed
