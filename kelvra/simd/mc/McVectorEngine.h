#pragma once

// The vector motion-compensation kernels, written once as templates and built
// per instruction set: a file that includes this header under a target
// pragma gets its own copies (everything here has internal linkage), so the
// SSE2 and SSE3 builds never mix.
//
// Every step before the residual stays in unsigned byte lanes and is exact:
//   avg(a, b)            = (a + b + 1) >> 1           (the byte average)
//   floor pair           = avg(max(a, b) -sat 1, min(a, b)) = (a + b) >> 1
//   four samples, r = 0  = avg(f_t, h_b -sat (e_b & ~e_t)) = (a + b + c + d + 2) >> 2
//   four samples, r = 1  = avg(max(f_t, f_b) -sat (n_t & n_b), min(f_t, f_b))
//                        = (a + b + c + d + 1) >> 2
// where for each row h is the rounded pair average, e the parity of the pair
// sum, f = h - e the floor average and n = 1 - e. The prediction is widened to
// 16 bits, the residual added with signed saturation and the sum packed back
// with unsigned saturation, which equals clamping the plain sum to 0..255.

#include <emmintrin.h>
#include <pmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "simd/Primitives.h"

namespace simd {
namespace {

// Reference loads: Bytes is the vector width in use (16, or 8 for the kernels
// that work on 8-byte rows); LoadPolicy chooses the 16-byte unaligned load.
struct LoadUnalignedSse2 {
  static __m128i Load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
};

template <class LoadPolicy, int Bytes>
inline __m128i LoadRef(const std::uint8_t* p) {
  if constexpr (Bytes == 16) {
    return LoadPolicy::Load16(p);
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

inline __m128i Ones() { return _mm_set1_epi8(1); }

inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_avg_epu8(_mm_subs_epu8(_mm_max_epu8(a, b), Ones()), _mm_min_epu8(a, b));
}

// Walks one reference down the block, one row per Next(), carrying what the
// row below needs so that each reference row is loaded (and, for the
// four-sample position, averaged horizontally) once.
template <class LoadPolicy, int Bytes, int Step, int Code, int Round>
class RefWalker {
 public:
  RefWalker(const std::uint8_t* ref, std::int32_t refStep) : row_(ref), step_(refStep) {
    if constexpr (Code == 1) {
      top_ = LoadRef<LoadPolicy, Bytes>(row_);
    } else if constexpr (Code == 3) {
      __m128i h;
      Reduce(row_, &topF_, &topE_, &h);
    }
  }

  __m128i Next() {
    __m128i p;
    if constexpr (Code == 0) {
      p = LoadRef<LoadPolicy, Bytes>(row_);
    } else if constexpr (Code == 1) {
      const __m128i below = LoadRef<LoadPolicy, Bytes>(row_ + step_);
      p = Round == 0 ? _mm_avg_epu8(top_, below) : FloorAverage(top_, below);
      top_ = below;
    } else if constexpr (Code == 2) {
      const __m128i a = LoadRef<LoadPolicy, Bytes>(row_);
      const __m128i b = LoadRef<LoadPolicy, Bytes>(row_ + Step);
      p = Round == 0 ? _mm_avg_epu8(a, b) : FloorAverage(a, b);
    } else {
      __m128i f, e, h;
      Reduce(row_ + step_, &f, &e, &h);
      if constexpr (Round == 0) {
        p = _mm_avg_epu8(topF_, _mm_subs_epu8(h, _mm_andnot_si128(topE_, e)));
      } else {
        const __m128i ones = Ones();
        const __m128i bothEven = _mm_andnot_si128(_mm_or_si128(topE_, e), ones);
        p = _mm_avg_epu8(_mm_subs_epu8(_mm_max_epu8(topF_, f), bothEven), _mm_min_epu8(topF_, f));
      }
      topF_ = f;
      topE_ = e;
    }
    row_ += step_;
    return p;
  }

 private:
  static void Reduce(const std::uint8_t* row, __m128i* f, __m128i* e, __m128i* h) {
    const __m128i a = LoadRef<LoadPolicy, Bytes>(row);
    const __m128i b = LoadRef<LoadPolicy, Bytes>(row + Step);
    *h = _mm_avg_epu8(a, b);
    *e = _mm_and_si128(_mm_xor_si128(a, b), Ones());
    *f = _mm_subs_epu8(*h, *e);
  }

  const std::uint8_t* row_;
  std::ptrdiff_t step_;
  __m128i top_{};
  __m128i topF_{};
  __m128i topE_{};
};

// Adds one row of residuals to `pred` and stores the saturated bytes.
template <int Bytes, bool Aligned>
inline void AddResidualAndStore(__m128i pred, const std::uint8_t* res, std::uint8_t* dst) {
  const __m128i zero = _mm_setzero_si128();
  const auto* r = reinterpret_cast<const __m128i*>(res);
  if constexpr (Bytes == 16) {
    const __m128i r0 = Aligned ? _mm_load_si128(r) : _mm_loadu_si128(r);
    const __m128i r1 = Aligned ? _mm_load_si128(r + 1) : _mm_loadu_si128(r + 1);
    const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pred, zero), r0);
    const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(pred, zero), r1);
    const __m128i out = _mm_packus_epi16(lo, hi);
    if constexpr (Aligned) {
      _mm_store_si128(reinterpret_cast<__m128i*>(dst), out);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
    }
  } else {
    const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pred, zero), _mm_loadu_si128(r));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, lo));
  }
}

template <int Bytes>
inline bool TakesAlignedPath(const std::uint8_t* dst, const std::int16_t* residual, std::int32_t dstStep,
                             std::int32_t residualStep) {
  if constexpr (Bytes != 16) {
    return false;
  } else {
    const std::uintptr_t bits =
        reinterpret_cast<std::uintptr_t>(dst) | reinterpret_cast<std::uintptr_t>(residual) |
        static_cast<std::uint32_t>(dstStep) | static_cast<std::uint32_t>(residualStep);
    return (bits & 15) == 0;
  }
}

template <class LoadPolicy, int Bytes, int Width, int Step, int Code, int Round, bool Aligned>
inline void OneRefRows(std::int32_t height, const McArgs& a) {
  for (int c = 0; c < Width; c += Bytes) {
    RefWalker<LoadPolicy, Bytes, Step, Code, Round> walker(a.ref + c, a.refStep);
    const auto* res = reinterpret_cast<const std::uint8_t*>(a.residual) + 2 * c;
    std::uint8_t* dst = a.dst + c;
    for (std::int32_t y = 0; y < height; ++y) {
      AddResidualAndStore<Bytes, Aligned>(walker.Next(), res, dst);
      res += a.residualStep;
      dst += a.dstStep;
    }
  }
}

template <class LoadPolicy, int Bytes, int Width, int Step, int CodeF, int CodeB, int Round, bool Aligned>
inline void TwoRefRows(std::int32_t height, const McBiArgs& a) {
  for (int c = 0; c < Width; c += Bytes) {
    RefWalker<LoadPolicy, Bytes, Step, CodeF, Round> walkerF(a.refF + c, a.refStepF);
    RefWalker<LoadPolicy, Bytes, Step, CodeB, Round> walkerB(a.refB + c, a.refStepB);
    const auto* res = reinterpret_cast<const std::uint8_t*>(a.residual) + 2 * c;
    std::uint8_t* dst = a.dst + c;
    for (std::int32_t y = 0; y < height; ++y) {
      const __m128i pF = walkerF.Next();
      const __m128i pB = walkerB.Next();
      AddResidualAndStore<Bytes, Aligned>(_mm_avg_epu8(pF, pB), res, dst);
      res += a.residualStep;
      dst += a.dstStep;
    }
  }
}

// A block as high as it is wide, the common shape, takes its rows in a loop
// of fixed length, which the compiler lays out straight: the end of a loop
// whose length is known only at run time is mispredicted once a block.
template <class LoadPolicy, int Bytes, int Width, int Step, int Code, int Round>
void OneRefVectorKernel(std::int32_t height, void* args) {
  const McArgs& a = *static_cast<const McArgs*>(args);
  if (TakesAlignedPath<Bytes>(a.dst, a.residual, a.dstStep, a.residualStep)) {
    if (height == Width)
      OneRefRows<LoadPolicy, Bytes, Width, Step, Code, Round, true>(Width, a);
    else
      OneRefRows<LoadPolicy, Bytes, Width, Step, Code, Round, true>(height, a);
  } else if (height == Width) {
    OneRefRows<LoadPolicy, Bytes, Width, Step, Code, Round, false>(Width, a);
  } else {
    OneRefRows<LoadPolicy, Bytes, Width, Step, Code, Round, false>(height, a);
  }
}

template <class LoadPolicy, int Bytes, int Width, int Step, int CodeF, int CodeB, int Round>
void TwoRefVectorKernel(std::int32_t height, void* args) {
  const McBiArgs& a = *static_cast<const McBiArgs*>(args);
  if (TakesAlignedPath<Bytes>(a.dst, a.residual, a.dstStep, a.residualStep)) {
    if (height == Width)
      TwoRefRows<LoadPolicy, Bytes, Width, Step, CodeF, CodeB, Round, true>(Width, a);
    else
      TwoRefRows<LoadPolicy, Bytes, Width, Step, CodeF, CodeB, Round, true>(height, a);
  } else if (height == Width) {
    TwoRefRows<LoadPolicy, Bytes, Width, Step, CodeF, CodeB, Round, false>(Width, a);
  } else {
    TwoRefRows<LoadPolicy, Bytes, Width, Step, CodeF, CodeB, Round, false>(height, a);
  }
}

// Table builders. Entry 2m + r (one reference) or 2mF + 8mB + r (two); the
// entries with nothing interpolated share the rounding-0 kernel.
template <class LoadPolicy, int Bytes, int Width, int Step>
struct VectorTables {
  static constexpr int RoundOf(int index, bool interpolated) { return interpolated ? (index & 1) : 0; }

  template <std::size_t... I>
  static constexpr std::array<McKernel, sizeof...(I)> OneRef(std::index_sequence<I...>) {
    return {&OneRefVectorKernel<LoadPolicy, Bytes, Width, Step, static_cast<int>(I >> 1),
                                RoundOf(static_cast<int>(I), (I >> 1) != 0)>...};
  }
  template <std::size_t... I>
  static constexpr std::array<McKernel, sizeof...(I)> TwoRef(std::index_sequence<I...>) {
    return {&TwoRefVectorKernel<LoadPolicy, Bytes, Width, Step, static_cast<int>((I >> 1) & 3),
                                static_cast<int>(I >> 3), RoundOf(static_cast<int>(I), (I >> 1) != 0)>...};
  }
  static constexpr auto kOneRef = OneRef(std::make_index_sequence<8>{});
  static constexpr auto kTwoRef = TwoRef(std::make_index_sequence<32>{});
};

}  // namespace
}  // namespace simd
