#include "Stillmill/Blend.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Stillmill/ImageRenderer.h"

namespace {

bool IsFourByEight(std::uint32_t format) {
  return format == IR_PixelFormat_BGRA_8u || format == IR_PixelFormat_VUYA_601 ||
         format == IR_PixelFormat_VUYA_709 || format == IR_PixelFormat_RGB32_BottomUp;
}

std::uint8_t RoundToLevel(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value + 0.5f);
}

// Sixteen samples as four vectors of four floats.
inline void Widen(__m128i bytes, __m128 (&out)[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
  out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
  out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
  out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
}

// Four vectors rounded (values are never negative here, so adding a half
// and truncating rounds to nearest) and packed back with saturation.
inline __m128i Narrow(const __m128 (&in)[4]) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 zero = _mm_setzero_ps();
  __m128i v[4];
  for (int i = 0; i < 4; ++i) v[i] = _mm_cvttps_epi32(_mm_add_ps(_mm_max_ps(in[i], zero), half));
  return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
}

// Weights in [0, 1] as 16-bit fractions (1 held at 65535), or false for
// weights outside, which take the float path.
bool FixedWeights(const float* weights, std::int32_t count, std::uint16_t* fixed) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (!(weights[i] >= 0.0f && weights[i] <= 1.0f)) return false;
    fixed[i] = static_cast<std::uint16_t>(std::min(65535.0f, weights[i] * 65536.0f + 0.5f));
  }
  return true;
}

// The weighted sum of `count` rows of `samples` bytes in 8.8 fixed point:
// each sample moved up 8 bits times its 16-bit weight keeps the high 16
// bits, the sums saturate (weights summing past 1 clip at 255), and the
// half added before the shift rounds to nearest.
void MixTailFixed(const std::uint8_t* const* rows, const std::uint16_t* weights, std::int32_t count,
                  std::uint8_t* out, std::int32_t from, std::int32_t samples) {
  for (std::int32_t x = from; x < samples; ++x) {
    std::uint32_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i)
      sum += (static_cast<std::uint32_t>(rows[i][x]) * 256u * weights[i]) >> 16;
    out[x] = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(255u, (std::min<std::uint32_t>(sum, 65535u) + 128u) >> 8));
  }
}

void MixRowFixedSse2(const std::uint8_t* const* rows, const std::uint16_t* weights, std::int32_t count,
                     std::uint8_t* out, std::int32_t samples) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  __m128i w[16];
  const std::int32_t held = std::min<std::int32_t>(count, 16);
  for (std::int32_t i = 0; i < held; ++i) w[i] = _mm_set1_epi16(static_cast<short>(weights[i]));
  std::int32_t x = 0;
  for (; x + 16 <= samples; x += 16) {
    __m128i low = zero, high = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      const __m128i wi = i < 16 ? w[i] : _mm_set1_epi16(static_cast<short>(weights[i]));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x));
      low = _mm_adds_epu16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), wi));
      high = _mm_adds_epu16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), wi));
    }
    low = _mm_srli_epi16(_mm_adds_epu16(low, half), 8);
    high = _mm_srli_epi16(_mm_adds_epu16(high, half), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
  MixTailFixed(rows, weights, count, out, x, samples);
}

// 32 samples stored, around the caches when `kStream` (the address is then
// 32-byte aligned).
template <bool kStream>
__attribute__((target("avx2"))) inline void Store32(std::uint8_t* at, __m256i value) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(at), value);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
  }
}

// A streamed row asks for the line one row below each it reads (the
// same sample of the next row, `rowBytes` on), which it reads a row later:
// the processor's own prefetchers stop at each 4 KiB page, and a picture
// read from memory would otherwise wait at every page its rows enter. Once
// every 64 samples; a prefetch past the picture's end is never a fault.
template <bool kStream>
inline void PrefetchBelow(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t x) {
  if constexpr (kStream) {
    if ((x & 63) == 0)
      _mm_prefetch(
          reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row + x) +
                                        static_cast<std::uintptr_t>(static_cast<std::intptr_t>(rowBytes))),
          _MM_HINT_T0);
  }
}

// The same arithmetic 32 samples at a time (the lanes unpack and pack
// within their 128-bit halves, so the order comes back as it went in).
template <bool kStream>
__attribute__((target("avx2"))) void MixRowFixedAvx2(const std::uint8_t* const* rows,
                                                     const std::int32_t* rowBytes,
                                                     const std::uint16_t* weights, std::int32_t count,
                                                     std::uint8_t* out, std::int32_t samples) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(128);
  __m256i w[16];
  const std::int32_t held = std::min<std::int32_t>(count, 16);
  for (std::int32_t i = 0; i < held; ++i) w[i] = _mm256_set1_epi16(static_cast<short>(weights[i]));
  std::int32_t x = 0;
  for (; x + 32 <= samples; x += 32) {
    __m256i low = zero, high = zero;
    for (std::int32_t i = 0; i < count; ++i) {
      PrefetchBelow<kStream>(rows[i], rowBytes[i], x);
      const __m256i wi = i < 16 ? w[i] : _mm256_set1_epi16(static_cast<short>(weights[i]));
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i] + x));
      low = _mm256_adds_epu16(low, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, v), wi));
      high = _mm256_adds_epu16(high, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, v), wi));
    }
    low = _mm256_srli_epi16(_mm256_adds_epu16(low, half), 8);
    high = _mm256_srli_epi16(_mm256_adds_epu16(high, half), 8);
    Store32<kStream>(out + x, _mm256_packus_epi16(low, high));
  }
  MixTailFixed(rows, weights, count, out, x, samples);
}

// The same sum of two rows with the weights held in registers. Two halves
// (32768 each) give (a + b + 1) >> 1 exactly, the rounding average.
template <bool kStream>
__attribute__((target("avx2"))) void MixTwoRowsFixedAvx2(const std::uint8_t* const* rows,
                                                         const std::int32_t* rowBytes,
                                                         const std::uint16_t* weights, std::uint8_t* out,
                                                         std::int32_t samples) {
  const std::uint8_t* p = rows[0];
  const std::uint8_t* q = rows[1];
  std::int32_t x = 0;
  if (weights[0] == 32768 && weights[1] == 32768) {
    for (; x + 32 <= samples; x += 32) {
      PrefetchBelow<kStream>(p, rowBytes[0], x);
      PrefetchBelow<kStream>(q, rowBytes[1], x);
      Store32<kStream>(out + x, _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x)),
                                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + x))));
    }
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i wp = _mm256_set1_epi16(static_cast<short>(weights[0]));
    const __m256i wq = _mm256_set1_epi16(static_cast<short>(weights[1]));
    for (; x + 32 <= samples; x += 32) {
      PrefetchBelow<kStream>(p, rowBytes[0], x);
      PrefetchBelow<kStream>(q, rowBytes[1], x);
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + x));
      __m256i low = _mm256_adds_epu16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, a), wp),
                                      _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, b), wq));
      __m256i high = _mm256_adds_epu16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, a), wp),
                                       _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, b), wq));
      low = _mm256_srli_epi16(_mm256_adds_epu16(low, half), 8);
      high = _mm256_srli_epi16(_mm256_adds_epu16(high, half), 8);
      Store32<kStream>(out + x, _mm256_packus_epi16(low, high));
    }
  }
  MixTailFixed(rows, weights, 2, out, x, samples);
}

// The weighted sum of `count` rows of `samples` bytes in 8.8 fixed point:
// each sample moved up 8 bits times its 16-bit weight keeps the high 16
// bits, the sums saturate (weights summing past 1 clip at 255), and the
// half added before the shift rounds to nearest. AVX2 where the processor
// has it, else SSE2. With `stream` an aligned row is written around the
// caches (the caller fences once the picture is done) and the rows below
// the sources' (`rowBytes` on) are asked for ahead.
void MixRowFixed(const std::uint8_t* const* rows, const std::int32_t* rowBytes, const std::uint16_t* weights,
                 std::int32_t count, std::uint8_t* out, std::int32_t samples, bool stream) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const bool streamed = stream && reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
  if (avx2 && count == 2) {
    (streamed ? MixTwoRowsFixedAvx2<true> : MixTwoRowsFixedAvx2<false>)(rows, rowBytes, weights, out,
                                                                        samples);
  } else if (avx2) {
    (streamed ? MixRowFixedAvx2<true> : MixRowFixedAvx2<false>)(rows, rowBytes, weights, count, out, samples);
  } else {
    MixRowFixedSse2(rows, weights, count, out, samples);
  }
}

// Pictures this large are written around the caches: the stores then need
// no read of the lines they replace (a third of a blend's memory traffic),
// and the picture would push its own sources out of the caches anyway.
constexpr std::int64_t kStreamedPictureBytes = std::int64_t{4} << 20;

bool StreamPicture(std::int32_t samples, std::int32_t rows) {
  return static_cast<std::int64_t>(samples) * rows >= kStreamedPictureBytes;
}

}  // namespace

std::int32_t IR_CrossDissolve(const void* first, std::int32_t firstRowBytes, std::uint32_t firstFormat,
                              const void* second, std::int32_t secondRowBytes, std::uint32_t secondFormat,
                              void* output, std::int32_t outputRowBytes, std::uint32_t outputFormat,
                              std::int32_t width, std::int32_t rows, float amount, std::int32_t /*quality*/) {
  if (first == nullptr || second == nullptr || output == nullptr || width < 0 || rows < 0)
    return IR_ErrBadArgument;
  if (!IsFourByEight(outputFormat) || firstFormat != outputFormat || secondFormat != outputFormat)
    return IR_ErrUnsupported;
  const float b = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
  const float a = 1.0f - b;
  const std::int32_t samples = width * 4;
  const float shares[2] = {a, b};
  std::uint16_t fixed[2];
  if (FixedWeights(shares, 2, fixed)) {
    const bool stream = StreamPicture(samples, rows);
    const std::int32_t pairRowBytes[2] = {firstRowBytes, secondRowBytes};
    for (std::int32_t y = 0; y < rows; ++y) {
      const std::uint8_t* pair[2] = {
          static_cast<const std::uint8_t*>(first) + static_cast<std::ptrdiff_t>(y) * firstRowBytes,
          static_cast<const std::uint8_t*>(second) + static_cast<std::ptrdiff_t>(y) * secondRowBytes};
      MixRowFixed(pair, pairRowBytes, fixed, 2,
                  static_cast<std::uint8_t*>(output) + static_cast<std::ptrdiff_t>(y) * outputRowBytes,
                  samples, stream);
    }
    if (stream) _mm_sfence();
    return IR_OK;
  }
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b);
  for (std::int32_t y = 0; y < rows; ++y) {
    const auto* p = static_cast<const std::uint8_t*>(first) + static_cast<std::ptrdiff_t>(y) * firstRowBytes;
    const auto* q =
        static_cast<const std::uint8_t*>(second) + static_cast<std::ptrdiff_t>(y) * secondRowBytes;
    auto* o = static_cast<std::uint8_t*>(output) + static_cast<std::ptrdiff_t>(y) * outputRowBytes;
    std::int32_t x = 0;
    for (; x + 16 <= samples; x += 16) {
      __m128 fp[4], fq[4], mix[4];
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)), fp);
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x)), fq);
      for (int i = 0; i < 4; ++i) mix[i] = _mm_add_ps(_mm_mul_ps(fp[i], va), _mm_mul_ps(fq[i], vb));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), Narrow(mix));
    }
    for (; x < samples; ++x) o[x] = RoundToLevel(static_cast<float>(p[x]) * a + static_cast<float>(q[x]) * b);
  }
  return IR_OK;
}

std::int32_t IR_Accumulate(const void* const* sources, const std::int32_t* sourceRowBytes,
                           const std::uint32_t* sourceFormats, const double* weights, std::int32_t count,
                           void* output, std::int32_t outputRowBytes, std::uint32_t outputFormat,
                           std::int32_t width, std::int32_t rows, std::int32_t /*quality*/) {
  if (output == nullptr || width < 0 || rows < 0 || count < 0) return IR_ErrBadArgument;
  if (count > 0 &&
      (sources == nullptr || sourceRowBytes == nullptr || sourceFormats == nullptr || weights == nullptr))
    return IR_ErrBadArgument;
  if (!IsFourByEight(outputFormat)) return IR_ErrUnsupported;
  for (std::int32_t i = 0; i < count; ++i) {
    if (sources[i] == nullptr) return IR_ErrBadArgument;
    if (sourceFormats[i] != outputFormat) return IR_ErrUnsupported;
  }
  const std::int32_t samples = width * 4;
  if (count == 0) {
    const bool yuv = outputFormat == IR_PixelFormat_VUYA_601 || outputFormat == IR_PixelFormat_VUYA_709;
    const std::uint8_t black[4] = {static_cast<std::uint8_t>(yuv ? 128 : 0),
                                   static_cast<std::uint8_t>(yuv ? 128 : 0),
                                   static_cast<std::uint8_t>(yuv ? 16 : 0), 255};
    for (std::int32_t y = 0; y < rows; ++y) {
      auto* o = static_cast<std::uint8_t*>(output) + static_cast<std::ptrdiff_t>(y) * outputRowBytes;
      for (std::int32_t x = 0; x < width; ++x) std::memcpy(o + 4 * x, black, 4);
    }
    return IR_OK;
  }
  std::vector<float> w(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    w[i] = std::isfinite(weights[i]) ? static_cast<float>(weights[i]) : 0.0f;
  std::vector<const std::uint8_t*> row(static_cast<std::size_t>(count));
  std::vector<std::uint16_t> fixed(static_cast<std::size_t>(count));
  if (FixedWeights(w.data(), count, fixed.data())) {
    const bool stream = StreamPicture(samples, rows);
    for (std::int32_t y = 0; y < rows; ++y) {
      for (std::int32_t i = 0; i < count; ++i)
        row[i] =
            static_cast<const std::uint8_t*>(sources[i]) + static_cast<std::ptrdiff_t>(y) * sourceRowBytes[i];
      MixRowFixed(row.data(), sourceRowBytes, fixed.data(), count,
                  static_cast<std::uint8_t*>(output) + static_cast<std::ptrdiff_t>(y) * outputRowBytes,
                  samples, stream);
    }
    if (stream) _mm_sfence();
    return IR_OK;
  }
  for (std::int32_t y = 0; y < rows; ++y) {
    for (std::int32_t i = 0; i < count; ++i)
      row[i] =
          static_cast<const std::uint8_t*>(sources[i]) + static_cast<std::ptrdiff_t>(y) * sourceRowBytes[i];
    auto* o = static_cast<std::uint8_t*>(output) + static_cast<std::ptrdiff_t>(y) * outputRowBytes;
    std::int32_t x = 0;
    for (; x + 16 <= samples; x += 16) {
      __m128 sum[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
      for (std::int32_t i = 0; i < count; ++i) {
        __m128 f[4];
        Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row[i] + x)), f);
        const __m128 weight = _mm_set1_ps(w[i]);
        for (int k = 0; k < 4; ++k) sum[k] = _mm_add_ps(sum[k], _mm_mul_ps(f[k], weight));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), Narrow(sum));
    }
    for (; x < samples; ++x) {
      float sum = 0.0f;
      for (std::int32_t i = 0; i < count; ++i) sum += static_cast<float>(row[i][x]) * w[i];
      o[x] = RoundToLevel(sum);
    }
  }
  return IR_OK;
}
