// Speed of the forward 8x8 DCT against libavcodec's forward DCT, of the zero
// count and scaled multiplication at level 2 against level 0, and of the bulk
// copy against the C library's memcpy.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/bench/Ratios.h"
#include "simd/copy/FastCopy.h"
#include "simd/memory/AlignedMemory.h"

namespace {

// Both the size of the sample set and the point where each loop wraps, so the two stay in step;
// 256 blocks of 128 bytes come to 32 KiB.
constexpr int kBlocks = 256;

// Differences of 8-bit pictures: sample blocks in [-255, 255].
const std::vector<std::int16_t>& SampleBlocks() {
  static const std::vector<std::int16_t> blocks = [] {
    std::mt19937 rng(3);
    std::vector<std::int16_t> b(64 * kBlocks);
    // The fixed seed repeats the same values on every run. The casts to int come before the
    // subtraction because the generator's results are unsigned. Values run from 0 - 32 + 0 = -32
    // to 63 - 32 + 8 = 39.
    for (auto& v : b)
      v = static_cast<std::int16_t>(static_cast<int>(rng() % 64) - 32 + static_cast<int>(rng() % 9));
    return b;
  }();
  return blocks;
}

template <typename Transform>
void RunFdct(benchmark::State& state, Transform transform) {
  // Fetched ahead of the timed loop, so building the static blocks on first use is not measured.
  const std::vector<std::int16_t>& blocks = SampleBlocks();
  alignas(16) std::int16_t work[64];
  int b = 0;
  for (auto _ : state) {
    // The transform overwrites work, so each pass needs a fresh copy; its cost is in the time of
    // every variant alike.
    std::memcpy(work, blocks.data() + 64 * b, sizeof work);
    transform(work);
    benchmark::DoNotOptimize(work);
    b = (b + 1) % kBlocks;
  }
}

void BM_FwdDct8x8_Level2(benchmark::State& state) {
  // Source and destination are the same array, to match the in-place fdct of libavcodec.
  RunFdct(state, [](std::int16_t* work) { simd::variants::FwdDct8x8Sse2(work, work); });
}
void BM_FwdDct8x8_Level0(benchmark::State& state) {
  RunFdct(state, [](std::int16_t* work) { simd::variants::FwdDct8x8Plain(work, work); });
}
void BM_FwdDct8x8_Libavcodec(benchmark::State& state) {
  AVDCT* dct = avcodec_dct_alloc();
  if (dct == nullptr || avcodec_dct_init(dct) < 0) {
    state.SkipWithError("libavcodec DCT not available");
    return;
  }
  RunFdct(state, [dct](std::int16_t* work) { dct->fdct(work); });
  // The lambda uses dct throughout the run, so it can be released only after RunFdct has returned.
  av_free(dct);
}

template <simd::CountZeros64Function kCount>
void BM_CountZeros64(benchmark::State& state) {
  const std::vector<std::int16_t>& blocks = SampleBlocks();
  std::uint32_t total = 0;
  int b = 0;
  for (auto _ : state) {
    std::uint32_t count;
    kCount(blocks.data() + 64 * b, &count);
    // Summing the counts gives the calls a result that is used, so the compiler cannot drop them.
    total += count;
    b = (b + 1) % kBlocks;
  }
  benchmark::DoNotOptimize(total);
}

// One block's worth of dequantisation: 64 values at scale 4.
template <simd::MulScaled16Function kMul>
void BM_MulScaled16(benchmark::State& state) {
  const std::vector<std::int16_t>& blocks = SampleBlocks();
  alignas(16) std::int16_t work[64];
  int b = 0;
  for (auto _ : state) {
    // The second factor is the block after b, which at b = 255 is block 0. It is copied afresh
    // because the products replace it.
    std::memcpy(work, blocks.data() + 64 * ((b + 1) % kBlocks), sizeof work);
    // The largest product is 39 x 39 = 1521, giving (1521 + 8) >> 4 = 95, so no value saturates.
    // As work is 16-byte aligned, level 2 takes eight kernel steps and no scalar ends.
    kMul(blocks.data() + 64 * b, work, 64, 4);
    benchmark::DoNotOptimize(work);
    b = (b + 1) % kBlocks;
  }
}

template <bool kOurs>
void BM_Copy(benchmark::State& state) {
  const auto bytes = static_cast<std::int32_t>(state.range(0));
  void* src = simd::AlignedAlloc(bytes);
  void* dst = simd::AlignedAlloc(bytes);
  // Writing to both buffers first has their pages mapped before the timing starts.
  std::memset(src, 1, static_cast<std::size_t>(bytes));
  std::memset(dst, 2, static_cast<std::size_t>(bytes));
  for (auto _ : state) {
    if (kOurs) {
      // The source comes first here, the reverse of memcpy.
      simd::CopyBytesSse3(src, dst, bytes);
    } else {
      std::memcpy(dst, src, static_cast<std::size_t>(bytes));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  simd::AlignedFree(src);
  simd::AlignedFree(dst);
}

BENCHMARK(BM_FwdDct8x8_Level2);
BENCHMARK(BM_FwdDct8x8_Libavcodec);
BENCHMARK(BM_FwdDct8x8_Level0);
BENCHMARK(BM_CountZeros64<simd::variants::CountZeros64Sse2>)->Name("BM_CountZeros64_Level2");
BENCHMARK(BM_CountZeros64<simd::variants::CountZeros64Plain>)->Name("BM_CountZeros64_Level0");
BENCHMARK(BM_MulScaled16<simd::variants::MulScaled16Sse2>)->Name("BM_MulScaled16_Level2");
BENCHMARK(BM_MulScaled16<simd::variants::MulScaled16Plain>)->Name("BM_MulScaled16_Level0");
BENCHMARK(BM_Copy<true>)->Name("BM_CopyBytes")->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_Copy<false>)->Name("BM_Memcpy")->Arg(1 << 20)->Arg(64 << 20);

// The constructor adds these pairs before main runs. Names must match the registered ones exactly,
// with Arg appended as in "/1048576"; a pair with an unknown name is silently not printed. The
// bounds in the texts are only printed, not checked.
const simd::bench::AddRatios kRatios{{
    {"forward DCT 8x8: ours (level 2) / libavcodec (at most 1.5)", "BM_FwdDct8x8_Level2",
     "BM_FwdDct8x8_Libavcodec"},
    {"CountZeros64: level 0 / level 2 (at least 4)", "BM_CountZeros64_Level0", "BM_CountZeros64_Level2"},
    {"MulScaled16: level 0 / level 2 (at least 4)", "BM_MulScaled16_Level0", "BM_MulScaled16_Level2"},
    {"copy 1 MiB: memcpy / CopyBytes (at least 0.9)", "BM_Memcpy/1048576", "BM_CopyBytes/1048576"},
    {"copy 64 MiB: memcpy / CopyBytes (at least 0.9)", "BM_Memcpy/67108864", "BM_CopyBytes/67108864"},
}};

}  // namespace
