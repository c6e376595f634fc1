// Set-up and release of FFT specifications.

#include <cmath>
#include <cstdint>
#include <limits>

#include "simd/PrimitiveVariants.h"
#include "simd/fft/Fft.h"
#include "simd/fft/FftTables.h"
#include "simd/memory/AlignedMemory.h"

namespace simd {
namespace {

// The largest block AlignedAlloc hands out, and the largest work size whose
// caller size (plus 32) still fits a 32-bit count.
constexpr std::int64_t kMaxBlock = std::numeric_limits<std::int32_t>::max() - 64;
constexpr std::int64_t kMaxWork = std::numeric_limits<std::int32_t>::max() - 32;

}  // namespace

bool fft::FftSizesFit(const FftSizes& sizes) {
  return sizes.record <= kMaxBlock && sizes.temp <= kMaxBlock && sizes.work <= kMaxWork;
}

// Works in two passes over BuildSpecTables: the first, with a null specification, yields only the
// sizes, and the second fills the tables in the allocated block. The header must be zeroed and the
// order set between them.
template <int Level>
Status FftInit(FftSpec** out, std::int32_t order, std::int32_t scaleMode, std::int32_t reserved) {
  if (out == nullptr) return kStatusNullPointer;
  if (order < 0 || order > 30) return kStatusBadOrder;
  if (scaleMode != kFftScaleForward && scaleMode != kFftScaleInverse && scaleMode != kFftScaleSqrt &&
      scaleMode != kFftScaleNone) {
    return kStatusBadFlag;
  }
  // Sizes in 64 bits: orders 28 and up need tables or buffers beyond a
  // 32-bit size and are refused here, before anything is allocated.
  const fft::FftSizes sizes = fft::BuildSpecTables<Level>(nullptr, order, nullptr);
  if (!fft::FftSizesFit(sizes)) return kStatusNoMemory;

  // The narrowing casts lose nothing, because FftSizesFit has already bounded the record and temp
  // sizes.
  auto allocate = [](std::int64_t bytes) {
    return Level == 3 ? AlignedAllocPrefetch(static_cast<std::int32_t>(bytes))
                      : AlignedAlloc(static_cast<std::int32_t>(bytes));
  };
  auto* spec = static_cast<FftSpec*>(allocate(sizes.record));
  if (spec == nullptr) return kStatusNoMemory;
  float* temp = nullptr;
  if (sizes.temp > 0) {
    temp = static_cast<float*>(allocate(sizes.temp));
    // The record is already allocated at this point and must be released, or the failure would
    // leak it.
    if (temp == nullptr) {
      AlignedFree(spec);
      return kStatusNoMemory;
    }
  }
  (Level == 0 ? variants::ZeroBytesPlain : variants::ZeroBytesVector)(spec, sizeof(FftSpec));
  // The header was just zeroed, so fields not set below stay 0; for kFftScaleNone that means both
  // scale flags and the factor.
  spec->kind = kFftKind;
  spec->order = order;
  spec->reserved = reserved;
  const double n = std::ldexp(1.0, order);
  // Mode 4 sets both flags. Mode 2 stores 1/N but leaves forwardScale 0, so the forward transform
  // ignores the factor. For order 4, modes 1 and 2 give 0.0625 and mode 4 gives 0.25.
  if (scaleMode == kFftScaleForward || scaleMode == kFftScaleSqrt) spec->forwardScale = 1;
  if (scaleMode == kFftScaleInverse || scaleMode == kFftScaleSqrt) spec->inverseScale = 1;
  if (scaleMode == kFftScaleForward || scaleMode == kFftScaleInverse)
    spec->factor = static_cast<float>(1.0 / n);
  if (scaleMode == kFftScaleSqrt) spec->factor = static_cast<float>(1.0 / std::sqrt(n));
  fft::BuildSpecTables<Level>(spec, order, temp);
  spec->workSize = static_cast<std::int32_t>(sizes.work);
  // The scratch area serves only the table building; nothing after this call uses it.
  AlignedFree(temp);
  // This flag tells FftFree to release the block. The pointer reaches the caller only after every
  // step has succeeded.
  spec->owned = 1;
  *out = spec;
  return kStatusOk;
}

// The template body lives in this source file, so callers can link only against the levels
// instantiated here.
template Status FftInit<0>(FftSpec**, std::int32_t, std::int32_t, std::int32_t);
template Status FftInit<2>(FftSpec**, std::int32_t, std::int32_t, std::int32_t);
template Status FftInit<3>(FftSpec**, std::int32_t, std::int32_t, std::int32_t);

// Reads the record at once, so spec must not be null. The flag is read and the kind cleared before
// the block may go; an owned record must not be touched afterwards.
void FftFree(FftSpec* spec) {
  const std::int32_t owned = spec->owned;
  spec->kind = 0;
  if (owned == 1) AlignedFree(spec);
}

// The extra 32 bytes let FftForward align the caller's buffer: a work size of 4096 is reported as
// 4128. On an error size is left as it was.
Status FftGetBufSize(const FftSpec* fft, std::int32_t* size) {
  if (size == nullptr || fft == nullptr) return kStatusNullPointer;
  if (fft->kind != kFftKind) return kStatusWrongKind;
  *size = fft->workSize < 1 ? 0 : fft->workSize + 32;
  return kStatusOk;
}

Status FftRelease(FftSpec* fft) {
  if (fft == nullptr) return kStatusNullPointer;
  if (fft->kind != kFftKind) return kStatusWrongKind;
  FftFree(fft);
  return kStatusOk;
}

}  // namespace simd
