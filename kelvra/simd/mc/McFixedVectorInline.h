#pragma once

// The fixed-width vector kernels of McFixedVector.h as inline functions, for
// callers that predict many small blocks and gain from having them inlined
// (the half-size decode): the same code, so the same bytes. OneRef4Wide,
// TwoRef4Wide, OneRef8WideAny and TwoRef8WideAny are the inline forms of
// OneRef4WideVector, TwoRef4WideVector, OneRef8WideVector and
// TwoRef8WideVector. The whole-block kernels at the end (QuarterBlock,
// TwoRefBlock) exist only inline: they serve the half-size decode alone and
// are made to be inlined into its dispatch.

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

// (a + b + c + d + 2) / 4 of each byte: the floor of the top pair's average,
// averaged (rounded up) with the bottom pair's, one less where both pairs
// have odd sums.
inline __m128i AverageFour(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i topH = _mm_avg_epu8(a, b);
  const __m128i topE = _mm_and_si128(_mm_xor_si128(a, b), ones);
  const __m128i topF = _mm_subs_epu8(topH, topE);
  const __m128i bottomH = _mm_avg_epu8(c, d);
  const __m128i bottomE = _mm_and_si128(_mm_xor_si128(c, d), ones);
  return _mm_avg_epu8(topF, _mm_subs_epu8(bottomH, _mm_andnot_si128(topE, bottomE)));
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
    default:
      return AverageFour(rows(p), rows(p + 1), rows(p + step), rows(p + step + 1));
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

// ---- Quarter-sample blocks ----------------------------------------------
//
// A plane decoded at reduced size predicts at quarter-sample positions of its
// own grid: the average (rounded up) of the half-sample predictions at the
// two nearest half-sample positions, the one below the position in both
// directions and the one above it. `Fx` and `Fy` are the position's fraction
// in quarters (0-3), `ref` is at the whole sample it lies in. With both
// fractions even this is the plain half-sample prediction.
//
// A block 8 wide and 8 high or 4 wide and 4 high reads one more column when
// Fx is not 0 and one more row when Fy is not 0, as a half-sample kernel
// does: both predictions lie within those samples, so each row is loaded
// once and both (and the rows one below) are formed from the same registers.
// A null `residual` stands for a residual of zeros.

template <int Width>
inline constexpr int kQuarterRegisters = Width == 8 ? 4 : 1;

// The block at `p` in `top` (two rows of 8 or four rows of 4 a register) and,
// with Below, the block one row down in `below`.
template <int Width, bool Below>
[[gnu::always_inline]] inline void LoadBlock(const std::uint8_t* p, std::int32_t step,
                                             __m128i (&top)[kQuarterRegisters<Width>],
                                             __m128i (&below)[kQuarterRegisters<Width>]) {
  const auto at = [p, step](int y) { return p + y * std::ptrdiff_t{step}; };
  if constexpr (Width == 8) {
    __m128i row[9];
    for (int y = 0; y < (Below ? 9 : 8); ++y)
      row[y] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at(y)));
    for (int k = 0; k < 4; ++k) {
      top[k] = _mm_unpacklo_epi64(row[2 * k], row[2 * k + 1]);
      if constexpr (Below) below[k] = _mm_unpacklo_epi64(row[2 * k + 1], row[2 * k + 2]);
    }
  } else {
    top[0] = RowQuad(p, step);
    // Rows 1 to 4: rows 1 to 3 moved down a lane, row 4 put in the top one.
    if constexpr (Below) below[0] = _mm_or_si128(_mm_srli_si128(top[0], 4), _mm_slli_si128(Load4(at(4)), 12));
  }
}

// The half-sample prediction with half bits Hx, Hy whose whole sample is
// (Dx, Dy) from the block's, from blocks[dy][dx] at those offsets.
template <int Hx, int Hy, int Dx, int Dy>
[[gnu::always_inline]] inline __m128i HalfSample(const __m128i (&blocks)[2][2]) {
  if constexpr (!Hx && !Hy) {
    return blocks[Dy][Dx];
  } else if constexpr (Hx && !Hy) {
    static_assert(Dx == 0);
    return _mm_avg_epu8(blocks[Dy][0], blocks[Dy][1]);
  } else if constexpr (!Hx && Hy) {
    static_assert(Dy == 0);
    return _mm_avg_epu8(blocks[0][Dx], blocks[1][Dx]);
  } else {
    static_assert(Dx == 0 && Dy == 0);
    return AverageFour(blocks[0][0], blocks[0][1], blocks[1][0], blocks[1][1]);
  }
}

template <int Fx, int Fy>
[[gnu::always_inline]] inline __m128i QuarterSample(const __m128i (&blocks)[2][2]) {
  constexpr int hx = Fx >> 1, qx = Fx & 1, hy = Fy >> 1, qy = Fy & 1;
  const __m128i lower = HalfSample<hx, hy, 0, 0>(blocks);
  if constexpr (qx || qy) {
    // The position above: the half bit flips where the quarter bit is set,
    // and a half bit carried over moves to the next whole sample.
    return _mm_avg_epu8(lower, HalfSample<hx ^ qx, hy ^ qy, hx & qx, hy & qy>(blocks));
  } else {
    return lower;
  }
}

// The prediction registers of the block at `ref` with fractions Fx, Fy.
template <int Width, int Fx, int Fy>
[[gnu::always_inline]] inline void PredictQuarter(const std::uint8_t* ref, std::int32_t refStep,
                                                  __m128i (&prediction)[kQuarterRegisters<Width>]) {
  static_assert(Width == 8 || Width == 4);
  constexpr int n = kQuarterRegisters<Width>;
  // [dy][dx][register]: the block, one column right, one row down, both.
  __m128i loaded[2][2][n] = {};
  LoadBlock<Width, Fy != 0>(ref, refStep, loaded[0][0], loaded[1][0]);
  if constexpr (Fx != 0) LoadBlock<Width, Fy != 0>(ref + 1, refStep, loaded[0][1], loaded[1][1]);
  for (int k = 0; k < n; ++k) {
    const __m128i blocks[2][2] = {{loaded[0][0][k], loaded[0][1][k]}, {loaded[1][0][k], loaded[1][1][k]}};
    prediction[k] = QuarterSample<Fx, Fy>(blocks);
  }
}

// Adds the residual (unless null) to the prediction registers and stores the
// saturated bytes.
template <int Width>
[[gnu::always_inline]] inline void StoreBlock(const __m128i (&prediction)[kQuarterRegisters<Width>],
                                              const std::int16_t* residual, std::int32_t residualStep,
                                              std::uint8_t* dst, std::int32_t dstStep) {
  if constexpr (Width == 8) {
    for (int k = 0; k < 4; ++k) {
      std::uint8_t* const out = dst + 2 * k * std::ptrdiff_t{dstStep};
      if (residual) {
        const auto* res =
            reinterpret_cast<const std::uint8_t*>(residual) + 2 * k * std::ptrdiff_t{residualStep};
        AddAndStoreWide(prediction[k], reinterpret_cast<const std::int16_t*>(res), residualStep, out,
                        dstStep);
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), prediction[k]);
        // movhps: the high eight bytes, with no alignment needed.
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + dstStep), _mm_castsi128_ps(prediction[k]));
      }
    }
  } else if (residual) {
    AddAndStoreFour(prediction[0], residual, residualStep, dst, dstStep);
  } else {
    __m128i bytes = prediction[0];
    for (int y = 0; y < 4; ++y) {
      const std::int32_t v = _mm_cvtsi128_si32(bytes);
      std::memcpy(dst + y * std::ptrdiff_t{dstStep}, &v, 4);
      bytes = _mm_srli_si128(bytes, 4);
    }
  }
}

template <int Width, int Fx, int Fy>
[[gnu::always_inline]] inline void QuarterBlock(const std::uint8_t* ref, std::int32_t refStep,
                                                const std::int16_t* residual, std::int32_t residualStep,
                                                std::uint8_t* dst, std::int32_t dstStep) {
  if constexpr (Fx == 0 && Fy == 0) {
    if (!residual) {
      for (int y = 0; y < Width; ++y)
        std::memcpy(dst + y * std::ptrdiff_t{dstStep}, ref + y * std::ptrdiff_t{refStep}, Width);
      return;
    }
  }
  __m128i prediction[kQuarterRegisters<Width>];
  PredictQuarter<Width, Fx, Fy>(ref, refStep, prediction);
  StoreBlock<Width>(prediction, residual, residualStep, dst, dstStep);
}

// A block predicted from two references at half-sample positions (codes as
// elsewhere: 0 whole sample, 1 vertical half, 2 horizontal half, 3 both):
// the two predictions averaged (rounded up), each formed as QuarterBlock
// forms it, so each reference row is loaded once.
template <int Width, int CodeF, int CodeB>
[[gnu::always_inline]] inline void TwoRefBlock(const std::uint8_t* refF, const std::uint8_t* refB,
                                               std::int32_t refStep, const std::int16_t* residual,
                                               std::int32_t residualStep, std::uint8_t* dst,
                                               std::int32_t dstStep) {
  constexpr int n = kQuarterRegisters<Width>;
  __m128i forward[n], backward[n];
  PredictQuarter<Width, CodeF & 2, (CodeF & 1) * 2>(refF, refStep, forward);
  PredictQuarter<Width, CodeB & 2, (CodeB & 1) * 2>(refB, refStep, backward);
  for (int k = 0; k < n; ++k) forward[k] = _mm_avg_epu8(forward[k], backward[k]);
  StoreBlock<Width>(forward, residual, residualStep, dst, dstStep);
}

// Calls body(a, b) with a and b (each 0-3) as std::integral_constant, so that
// the body can instantiate the block kernels for them: one choice per block
// (or per pair of chroma blocks) rather than one per row.
template <class Body>
[[gnu::always_inline]] inline void WithSelectors(int a, int b, Body&& body) {
  using std::integral_constant;
  switch (4 * (b & 3) + (a & 3)) {
    case 0:
      return body(integral_constant<int, 0>{}, integral_constant<int, 0>{});
    case 1:
      return body(integral_constant<int, 1>{}, integral_constant<int, 0>{});
    case 2:
      return body(integral_constant<int, 2>{}, integral_constant<int, 0>{});
    case 3:
      return body(integral_constant<int, 3>{}, integral_constant<int, 0>{});
    case 4:
      return body(integral_constant<int, 0>{}, integral_constant<int, 1>{});
    case 5:
      return body(integral_constant<int, 1>{}, integral_constant<int, 1>{});
    case 6:
      return body(integral_constant<int, 2>{}, integral_constant<int, 1>{});
    case 7:
      return body(integral_constant<int, 3>{}, integral_constant<int, 1>{});
    case 8:
      return body(integral_constant<int, 0>{}, integral_constant<int, 2>{});
    case 9:
      return body(integral_constant<int, 1>{}, integral_constant<int, 2>{});
    case 10:
      return body(integral_constant<int, 2>{}, integral_constant<int, 2>{});
    case 11:
      return body(integral_constant<int, 3>{}, integral_constant<int, 2>{});
    case 12:
      return body(integral_constant<int, 0>{}, integral_constant<int, 3>{});
    case 13:
      return body(integral_constant<int, 1>{}, integral_constant<int, 3>{});
    case 14:
      return body(integral_constant<int, 2>{}, integral_constant<int, 3>{});
    case 15:
      return body(integral_constant<int, 3>{}, integral_constant<int, 3>{});
    default:
      __builtin_unreachable();
  }
}

// QuarterBlock with the fractions chosen at run time.
template <int Width>
[[gnu::always_inline]] inline void QuarterBlockAny(int fx, int fy, const std::uint8_t* ref,
                                                   std::int32_t refStep, const std::int16_t* residual,
                                                   std::int32_t residualStep, std::uint8_t* dst,
                                                   std::int32_t dstStep) {
  WithSelectors(
      fx, fy, [&](auto x, auto y) __attribute__((always_inline)) {
        QuarterBlock<Width, decltype(x)::value, decltype(y)::value>(ref, refStep, residual, residualStep, dst,
                                                                    dstStep);
      });
}

// TwoRefBlock with the codes chosen at run time.
template <int Width>
[[gnu::always_inline]] inline void TwoRefBlockAny(int codeF, int codeB, const std::uint8_t* refF,
                                                  const std::uint8_t* refB, std::int32_t refStep,
                                                  const std::int16_t* residual, std::int32_t residualStep,
                                                  std::uint8_t* dst, std::int32_t dstStep) {
  WithSelectors(
      codeF, codeB, [&](auto f, auto b) __attribute__((always_inline)) {
        TwoRefBlock<Width, decltype(f)::value, decltype(b)::value>(refF, refB, refStep, residual,
                                                                   residualStep, dst, dstStep);
      });
}

// ---- Whole blocks without residual ------------------------------------
//
// The full-size decode forms a macroblock's prediction alone and adds each
// coded block's transform to it afterwards. Prediction<Width, Code> stores
// the prediction of a square block 16 or 8 wide from one reference at
// half-sample code `Code`, and TwoRefPrediction the average (rounded up) of
// two: the bytes the kernels above and the vector engine store with a
// residual of zeros.

template <int Width>
inline __m128i LoadRowOf(const std::uint8_t* p) {
  static_assert(Width == 16 || Width == 8);
  if constexpr (Width == 16)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int Width>
inline void StoreRowOf(std::uint8_t* p, __m128i v) {
  if constexpr (Width == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// The rows of one block's prediction at half-sample code `Code`, top to
// bottom: each row's loads (and, between four samples, its pair's average and
// odd bits) serve the row above it and the row itself, so a row is loaded
// once, where PredictRows would load it for both.
template <int Width, int Code>
class PredictionRows {
 public:
  PredictionRows(const std::uint8_t* ref, std::int32_t step) : at_(ref), step_(step) {
    if constexpr (Code == 1) top_ = LoadRowOf<Width>(ref);
    if constexpr (Code == 3) Across(ref, &topH_, &topE_);
  }

  __m128i Next() {
    __m128i row;
    if constexpr (Code == 0) {
      row = LoadRowOf<Width>(at_);
    } else if constexpr (Code == 2) {
      row = _mm_avg_epu8(LoadRowOf<Width>(at_), LoadRowOf<Width>(at_ + 1));
    } else if constexpr (Code == 1) {
      const __m128i below = LoadRowOf<Width>(at_ + step_);
      row = _mm_avg_epu8(top_, below);
      top_ = below;
    } else {
      // AverageFour of this row's pair and the pair below it.
      __m128i h, e;
      Across(at_ + step_, &h, &e);
      row = _mm_avg_epu8(_mm_subs_epu8(topH_, topE_), _mm_subs_epu8(h, _mm_andnot_si128(topE_, e)));
      topH_ = h;
      topE_ = e;
    }
    at_ += step_;
    return row;
  }

 private:
  // The average (rounded up) of each sample and the one after it, and the
  // odd bit of their sum.
  static void Across(const std::uint8_t* p, __m128i* h, __m128i* e) {
    const __m128i a = LoadRowOf<Width>(p);
    const __m128i b = LoadRowOf<Width>(p + 1);
    *h = _mm_avg_epu8(a, b);
    *e = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
  }

  const std::uint8_t* at_;
  std::ptrdiff_t step_;
  __m128i top_{}, topH_{}, topE_{};
};

// `Rows` rows (a square block by default; the 16x8 and 8x4 halves of a
// field's prediction in a frame picture take fewer).
template <int Width, int Code, int Rows = Width>
inline void Prediction(const std::uint8_t* ref, std::int32_t refStep, std::uint8_t* dst,
                       std::int32_t dstStep) {
  PredictionRows<Width, Code> rows(ref, refStep);
#pragma GCC unroll 16
  for (int y = 0; y < Rows; ++y) StoreRowOf<Width>(dst + y * std::ptrdiff_t{dstStep}, rows.Next());
}

template <int Width, int CodeF, int CodeB, int Rows = Width>
inline void TwoRefPrediction(const std::uint8_t* refF, std::int32_t refStepF, const std::uint8_t* refB,
                             std::int32_t refStepB, std::uint8_t* dst, std::int32_t dstStep) {
  PredictionRows<Width, CodeF> rowsF(refF, refStepF);
  PredictionRows<Width, CodeB> rowsB(refB, refStepB);
#pragma GCC unroll 16
  for (int y = 0; y < Rows; ++y)
    StoreRowOf<Width>(dst + y * std::ptrdiff_t{dstStep}, _mm_avg_epu8(rowsF.Next(), rowsB.Next()));
}

}  // namespace simd::mc::fixed
