#pragma once

// The tables of an FFT specification: the quarter-wave sine from which every
// twiddle comes, the bit-reversal forms, the twiddle forms of each level, the
// split of large orders, and the set-up that lays them all out behind the
// record's header.

#include <cstdint>

#include "simd/fft/Fft.h"

namespace simd::fft {

// sin(2 pi i / 1024) rounded to float, i = 0..256.
const float* QuarterSine1024();

// The quarter-wave sine of order t (2^t / 4 + 1 floats): sine up to an eighth
// of the circle, cosine beyond it, products in double precision.
void BuildQuarterSine(int t, float* dst);

struct Twiddle {
  float re;  // cos 2 pi a / L
  float im;  // -sin 2 pi a / L
};
// The twiddle of a (0 <= a < L) for a transform of length L <= 2^t, both
// parts single entries of S. A negated entry flips its sign, except with
// zeroMinus, where it is 0.0 minus the entry (a negated zero stays +0.0).
Twiddle TwiddleOf(std::int64_t a, std::int64_t length, const float* S, int t, bool zeroMinus = false);

// The largest order each level transforms without a split (16, 15, 10).
constexpr int DirectLimit(int level) { return level == 3 ? 16 : level == 2 ? 15 : 10; }

// Orders of the split of a large order n at levels 3 and 2: A outer levels
// (2^A blocks of 2^(n - A) values) and B, so that a gathered group of the
// outer stages holds 2^B values. Level 0: A alone, 0 for no split.
int SplitOrder(int level, int n);
int GroupOrder(int level, int n);
int SplitOrderX87(int n);

// Lays out and builds the tables of `order` behind the header of `spec` (or,
// with a null spec, only measures them). Returns the bytes of the record
// block and sets the work size and the bytes of the temporary block the
// set-up needs; sizes are 64-bit so that no order can wrap them.
struct FftSizes {
  std::int64_t record = 0;
  std::int64_t temp = 0;
  std::int64_t work = 0;
};
template <int Level>
FftSizes BuildSpecTables(FftSpec* spec, int order, float* temp);

// Whether the blocks can be allocated and the caller's work size (plus 32)
// still fits a 32-bit count.
bool FftSizesFit(const FftSizes& sizes);

// The bytes of the record's header, tables start behind it.
inline constexpr std::int64_t kFftHeaderBytes = (sizeof(FftSpec) + 31) / 32 * 32;

// The (order - 2)-bit reversal of i, for tests and the transforms.
std::uint32_t ReverseBits(std::uint32_t i, int bits);

}  // namespace simd::fft
