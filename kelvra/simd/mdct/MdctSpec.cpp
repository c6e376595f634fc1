// Set-up and release of MDCT specifications.

#include <cmath>
#include <cstdint>
#include <limits>

#include "simd/PrimitiveVariants.h"
#include "simd/fft/FftTables.h"
#include "simd/mdct/Mdct.h"
#include "simd/memory/AlignedMemory.h"

namespace simd {
namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// n & (n - 1) clears the lowest set bit, so 32 gives 0 but 48 gives 32. The sign test comes first
// and keeps n - 1 from overflowing at the smallest integer.
bool PowerOfTwo(std::int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

float* AlignedAllocFloats(std::int32_t count) {
  // The upper limit keeps count * 4 inside 32 bits.
  if (count < 1 || count > kMaxCount / 4) return nullptr;
  return static_cast<float*>(AlignedAlloc(count * 4));
}

float* AlignedAllocFloatsPrefetch(std::int32_t count) {
  if (count < 1 || count > kMaxCount / 4) return nullptr;
  return static_cast<float*>(AlignedAllocPrefetch(count * 4));
}

template <int Level>
Status MdctInit(MdctSpec** out, std::int32_t size) {
  if (out == nullptr) return kStatusNullPointer;
  const bool direct = size == 12 || size == 36;
  if (!direct && (size < 32 || !PowerOfTwo(size))) return kStatusBadSize;
  // The trailing zeros of a power of two are its logarithm, and taking off 2 divides by four: size
  // 32 gives 5 - 2 = 3, an FFT of 8 points.
  const int order = direct ? 0 : __builtin_ctz(static_cast<unsigned>(size)) - 2;
  // The work buffer in 64 bits: the FFT's (with its 32) plus 4N + 32. A size
  // whose FFT the FFT set-up would refuse, or whose buffer would not fit a
  // 32-bit count, is refused here, before anything is allocated.
  std::int64_t work = 4 * std::int64_t{size} + 32;
  if (!direct) {
    const fft::FftSizes fftSizes = fft::BuildSpecTables<Level>(nullptr, order, nullptr);
    if (!fft::FftSizesFit(fftSizes)) return kStatusNoMemory;
    if (fftSizes.work > 0) work += fftSizes.work + 32;
  }
  if (work > kMaxCount) return kStatusNoMemory;

  auto* spec = static_cast<MdctSpec*>(Level == 3 ? AlignedAllocPrefetch(sizeof(MdctSpec))
                                                 : AlignedAlloc(sizeof(MdctSpec)));
  if (spec == nullptr) return kStatusNoMemory;
  (Level == 0 ? variants::ZeroBytesPlain : variants::ZeroBytesVector)(spec, sizeof(MdctSpec));
  // The record was zeroed first, so MdctFree finds null for parts not yet built, and workSize
  // starts from 0 for the sum below.
  spec->kind = kMdctKind;
  spec->size = size;
  // Set before the first step that can fail, because MdctFree releases nothing when owned is 0.
  spec->owned = 1;
  if (!direct) {
    const Status status = FftInit<Level>(&spec->fft, order, kFftScaleNone, 0);
    if (status != kStatusOk) {
      MdctFree(spec);
      return status;
    }
    FftGetBufSize(spec->fft, &spec->workSize);
  }
  // The 32 pays for rounding a caller's buffer up to a 32-byte boundary. Size 12 has no FFT share
  // and needs 4 x 12 + 32 = 80 bytes.
  spec->workSize += 4 * size + 32;

  auto allocate = Level == 3 ? &AlignedAllocFloatsPrefetch : &AlignedAllocFloats;
  float* table = allocate(size / 2);
  if (table == nullptr) {
    MdctFree(spec);
    return kStatusNoMemory;
  }
  spec->twiddles = table;
  // The twiddles are applied once before and once after the FFT, so their scale enters squared:
  // for N = 32 it is 1/4, and 1/4 x 1/4 = 1/16 = 2/N.
  const double step = 6.283185307179586 / size, scale = 1.0 / std::sqrt(size / 2.0);
  const std::int32_t quarter = size / 4;
  for (std::int32_t k = 0; k < quarter; ++k) {
    const double theta = (k + 0.125) * step;
    table[2 * k] = static_cast<float>(std::sin(theta) * scale);
    table[2 * k + 1] = static_cast<float>(std::cos(theta) * scale);
  }
  if (Level != 0 && !direct) {
    // Blocks of 16: four entries from the front, then four from the back.
    float* blocked = allocate(size / 2);
    if (blocked == nullptr) {
      MdctFree(spec);
      return kStatusNoMemory;
    }
    // For N = 64 quarter is 16: the first block takes entries 0..3 and 12..15, the second 4..7 and
    // 8..11. This is the order in which the vector rotations walk inward from both ends.
    for (std::int32_t i = 0; i < quarter; i += 8) {
      float* block = blocked + 2 * i;
      const std::int32_t front = i / 2, back = quarter - i / 2 - 4;
      for (int j = 0; j < 4; ++j) {
        block[j] = table[2 * (front + j)];
        block[4 + j] = table[2 * (front + j) + 1];
        block[8 + j] = table[2 * (back + j)];
        block[12 + j] = table[2 * (back + j) + 1];
      }
    }
    AlignedFree(table);
    spec->twiddles = blocked;
  }
  *out = spec;
  return kStatusOk;
}

template Status MdctInit<0>(MdctSpec**, std::int32_t);
template Status MdctInit<2>(MdctSpec**, std::int32_t);
template Status MdctInit<3>(MdctSpec**, std::int32_t);

void MdctFree(MdctSpec* spec) {
  if (spec == nullptr) return;
  // Cleared even for a record that is not owned, so MdctInverse refuses it from now on.
  spec->kind = 0;
  if (spec->owned == 0) return;
  if (spec->twiddles != nullptr) AlignedFree(spec->twiddles);
  if (spec->fft != nullptr) FftRelease(spec->fft);
  AlignedFree(spec);
}

}  // namespace simd
