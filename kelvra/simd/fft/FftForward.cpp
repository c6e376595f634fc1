// The entry of the FFT: checks, the work buffer, and the path of each order.

#include <cstdint>

#include "simd/fft/Fft.h"
#include "simd/fft/FftPaths.h"
#include "simd/fft/FftTables.h"
#include "simd/memory/AlignedMemory.h"

namespace simd {
namespace {

// Expects order 4 or more, since the smaller ones are handled by the codelets; work is null when
// the specification asks for no buffer.
template <int Level>
void Transform(const float* src, float* dst, const FftSpec& spec, float* work) {
  const int order = spec.order;
  const std::int64_t n = std::int64_t{1} << order;
  bool scaleHere = true;
  if (Level == 0) {
    if (order <= 10) {
      if (src == dst) {
        fft::BitRevInPlaceX87(dst, n, spec.bitReversal);
      } else {
        fft::BitRevCopyX87(src, dst, n, spec.bitReversal);
      }
      fft::PassesX87(dst, n, spec.twiddles);
    } else {
      fft::LargeX87(spec, src, dst, order, work);
      scaleHere = false;
    }
  } else if (order < fft::DirectLimit(Level)) {
    // src goes in unpermuted, because the first pass of these orders reads it through the
    // bit-reversal table.
    fft::MidOrders<Level>(src, dst, n, spec.twiddles, spec.bitReversal, work);
  } else if (order == fft::DirectLimit(Level)) {
    // At the limit itself the permutation is a separate step into dst, and the passes then run
    // over dst and leave interleaved pairs.
    if (src == dst) {
      fft::BitRevInPlace(dst, n, spec.bitReversal);
    } else {
      fft::BitRevCopy(src, dst, n, spec.bitReversal);
    }
    fft::LargePasses<Level>(dst, n, spec.twiddles, work, true);
  } else {
    fft::Large<Level>(spec, src, dst, order, work);
    // Large scales each inner block before its outer stages, so scaling again below would apply
    // the factor twice.
    scaleHere = false;
  }
  // The count is in floats, two per complex value.
  if (scaleHere && spec.forwardScale) (Level == 0 ? fft::ScalePlain : fft::ScaleSse)(spec.factor, dst, 2 * n);
}

}  // namespace

template <int Level>
Status FftForward(const float* src, float* dst, const FftSpec* spec, void* buffer) {
  if (spec == nullptr) return kStatusNullPointer;
  // FftFree clears the kind, so a released record whose memory the caller still holds stops here.
  if (spec->kind != kFftKind) return kStatusWrongKind;
  if (src == nullptr || dst == nullptr) return kStatusNullPointer;
  // Codelets apply the factor themselves and use neither tables nor work buffer.
  if (spec->order <= 3) {
    fft::Codelet(spec->order, src, dst, spec->forwardScale != 0, spec->factor);
    return kStatusOk;
  }
  float* work = nullptr;
  void* allocated = nullptr;
  if (spec->workSize > 0) {
    if (buffer != nullptr) {
      const auto address = reinterpret_cast<std::uintptr_t>(buffer);
      // Rounding up to a 32-byte boundary can skip up to 31 bytes, which the extra 32 from
      // FftGetBufSize covers: 0x1004 becomes 0x1020.
      work = reinterpret_cast<float*>((address + 31) & ~std::uintptr_t{31});
    } else {
      allocated = Level == 3 ? AlignedAllocPrefetch(spec->workSize) : AlignedAlloc(spec->workSize);
      if (allocated == nullptr) return kStatusNoMemory;
      work = static_cast<float*>(allocated);
    }
  }
  Transform<Level>(src, dst, *spec, work);
  // Only memory obtained above is released; allocated stays null when the caller supplied the
  // buffer.
  AlignedFree(allocated);
  return kStatusOk;
}

template Status FftForward<0>(const float*, float*, const FftSpec*, void*);
template Status FftForward<2>(const float*, float*, const FftSpec*, void*);
template Status FftForward<3>(const float*, float*, const FftSpec*, void*);

}  // namespace simd
