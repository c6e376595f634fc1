// Speed of the 8x8 inverse DCT and of 16x16 two-reference prediction:
// the installed vector level against the plain level, and the inverse DCT
// against libavcodec's public DCT interface, run side by side. The ratios are
// printed after the runs.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "simd/PrimitiveVariants.h"
#include "simd/Primitives.h"
#include "simd/bench/Ratios.h"

namespace {

// Sizes the coefficient set and is also where every loop over it wraps, so no block index goes
// past the end.
constexpr int kBlocks = 256;

// Coefficient blocks of a plausible picture: the forward transform of smooth
// 8-bit content with some texture, as the decoder would see after
// dequantisation.
std::vector<std::int16_t> MakeBlocks() {
  std::mt19937 rng(42);
  std::vector<std::int16_t> blocks(64 * kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    double pixels[64];
    const double base = static_cast<int>(rng() % 200) - 100;
    for (int i = 0; i < 64; ++i) {
      // The phase b gives each block a different wave. With base from -100 to 99, the wave within
      // 40 either way and the noise from -4 to 4, samples stay between -144 and 143.
      pixels[i] = base + 40 * std::sin((i % 8) * 0.4 + (i / 8) * 0.3 + b) + static_cast<int>(rng() % 9) - 4;
    }
    // The 8x8 DCT written straight from its definition: 64 sums of 64 terms per block. It is slow,
    // but runs once, outside the timed loops.
    for (int v = 0; v < 8; ++v) {
      for (int u = 0; u < 8; ++u) {
        double s = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            s += pixels[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) *
                 std::cos((2 * y + 1) * v * M_PI / 16);
          }
        }
        // The zero frequencies get the extra factor 1/sqrt(2) that makes the transform
        // orthonormal. A flat block of 100 gives 6400 x 0.25 x 0.5 = 800 at u = v = 0 and 0
        // elsewhere. No coefficient can exceed 0.25 x 64 x 144 = 2304 in size, so the cast to 16
        // bits loses nothing.
        s *= 0.25 * (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2);
        blocks[static_cast<std::size_t>(64 * b + 8 * v + u)] = static_cast<std::int16_t>(std::lround(s));
      }
    }
  }
  return blocks;
}

const std::vector<std::int16_t>& Blocks() {
  // Built on the first call and then shared, so all inverse DCT variants transform the same
  // coefficients. Callers fetch it before their timed loop.
  static const std::vector<std::int16_t> blocks = MakeBlocks();
  return blocks;
}

// Every variant gets the same work per block: copy the coefficients into an
// aligned work block, transform, so the in-place libavcodec form is measured
// on equal terms.
template <typename Transform>
void RunIdct(benchmark::State& state, Transform transform) {
  const std::vector<std::int16_t>& blocks = Blocks();
  alignas(16) std::int16_t work[64];
  alignas(16) std::int16_t out[64];
  int b = 0;
  for (auto _ : state) {
    std::memcpy(work, blocks.data() + 64 * b, sizeof work);
    transform(work, out);
    benchmark::DoNotOptimize(out);
    b = (b + 1) % kBlocks;
  }
}

void BM_InvDct_Vector(benchmark::State& state) {
  // Has to come before the dispatched call and stays outside the timed loop. The variants below
  // name their build directly and do without it.
  simd::InitDispatch();
  // 16 is the length in bytes of one row of out, eight 16-bit values.
  RunIdct(state, [](std::int16_t* work, std::int16_t* out) { simd::InvDct8x8B(work, out, 16); });
}

void BM_InvDct_Plain(benchmark::State& state) {
  RunIdct(state,
          [](std::int16_t* work, std::int16_t* out) { simd::variants::InvDct8x8BPlain(work, out, 16); });
}

// The builds of the vector arithmetic apart, whichever the processor
// would be given.
void BM_InvDct_Sse2(benchmark::State& state) {
  RunIdct(state,
          [](std::int16_t* work, std::int16_t* out) { simd::variants::InvDct8x8BSse2(work, out, 16); });
}

void BM_InvDct_Avx2(benchmark::State& state) {
  // Running the AVX2 build on a processor without it would stop the program with an illegal
  // instruction. A skipped run is reported as an error, so its ratios are left out too.
  if (!__builtin_cpu_supports("avx2")) return state.SkipWithError("no AVX2 here");
  RunIdct(state,
          [](std::int16_t* work, std::int16_t* out) { simd::variants::InvDct8x8BAvx2(work, out, 16); });
}

void BM_InvDct_Avx512(benchmark::State& state) {
  // Both are tested because 512-bit arithmetic on 16-bit lanes belongs to AVX512BW, not to the
  // AVX512F base.
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw"))
    return state.SkipWithError("no AVX-512 here");
  RunIdct(state,
          [](std::int16_t* work, std::int16_t* out) { simd::variants::InvDct8x8BAvx512(work, out, 16); });
}

void BM_InvDct_Libavcodec(benchmark::State& state) {
  AVDCT* dct = avcodec_dct_alloc();
  if (dct == nullptr || avcodec_dct_init(dct) < 0) {
    state.SkipWithError("libavcodec DCT not available");
    return;
  }
  // libavcodec's transform wants its own coefficient order.
  std::vector<std::int16_t> permuted(Blocks().size());
  for (int b = 0; b < kBlocks; ++b) {
    // Coefficient i moves to position idct_permutation[i] of its block. Doing this before the loop
    // keeps the reordering out of the measured time.
    for (int i = 0; i < 64; ++i) permuted[64 * b + dct->idct_permutation[i]] = Blocks()[64 * b + i];
  }
  alignas(16) std::int16_t work[64];
  int b = 0;
  for (auto _ : state) {
    std::memcpy(work, permuted.data() + 64 * b, sizeof work);
    // Works in place, so the result is read from work and there is no separate output as in
    // RunIdct.
    dct->idct(work);
    benchmark::DoNotOptimize(work);
    b = (b + 1) % kBlocks;
  }
  av_free(dct);
}

// 16x16 two-reference prediction over a picture-sized area.
struct Pictures {
  static constexpr int kStride = 1024;
  std::vector<std::uint8_t> forward, backward, dst;
  std::vector<std::int16_t> residual;
  // 80 rows are enough: blocks start at row 59 at the latest, and 16 rows plus one more for
  // half-sample averaging end at row 75.
  Pictures() : forward(kStride * 80), backward(kStride * 80), dst(kStride * 80), residual(16 * 16) {
    std::mt19937 rng(7);
    for (auto& p : forward) p = static_cast<std::uint8_t>(rng());
    for (auto& p : backward) p = static_cast<std::uint8_t>(rng());
    for (auto& r : residual) r = static_cast<std::int16_t>(static_cast<int>(rng() % 64) - 32);
  }
};

template <typename Predict>
void RunPrediction(benchmark::State& state, Predict predict) {
  // One instance per Predict type, so each benchmark has its own pictures, with equal contents
  // thanks to the fixed seed. Being static, they are not rebuilt when the library calls the
  // function again with more iterations.
  static Pictures pictures;
  int i = 0;
  for (auto _ : state) {
    // 37 shares no factor with 900, nor 11 with 60, so every column and every row offset comes up,
    // at all alignments. The furthest column read, 899 + 1 + 16 = 916, is still inside the stride
    // of 1024.
    const int x = (i * 37) % 900, y = (i * 11) % 60;
    // The low two bits of i choose modeF and the next two modeB, so 16 passes cover all 16 pairs.
    // For i = 6 they are 8 and 4.
    const simd::HalfPelMode modeF = (i & 3) << 2, modeB = ((i >> 2) & 3) << 2;
    predict(pictures.forward.data() + y * Pictures::kStride + x,
            pictures.backward.data() + y * Pictures::kStride + x + 1, modeF, modeB, pictures.residual.data(),
            pictures.dst.data() + 16 * (i % 60));
    benchmark::ClobberMemory();
    ++i;
  }
}

void BM_TwoRef16x16_Vector(benchmark::State& state) {
  simd::InitDispatch();
  RunPrediction(state, [](const std::uint8_t* f, const std::uint8_t* b, simd::HalfPelMode mf,
                          simd::HalfPelMode mb, const std::int16_t* r, std::uint8_t* d) {
    // 32 is the length in bytes of a residual row, 16 values of 16 bits.
    simd::MotionCompTwoRef16x16(f, Pictures::kStride, mf, b, Pictures::kStride, mb, r, 32, d,
                                Pictures::kStride, 0);
  });
}

void BM_TwoRef16x16_Plain(benchmark::State& state) {
  RunPrediction(state, [](const std::uint8_t* f, const std::uint8_t* b, simd::HalfPelMode mf,
                          simd::HalfPelMode mb, const std::int16_t* r, std::uint8_t* d) {
    simd::McBiArgs args{f, Pictures::kStride, mf, b, Pictures::kStride, mb, r, 32, d, Pictures::kStride, 0};
    // The modes change from pass to pass, so the kernel is looked up in the table on every call,
    // inside the measured time.
    simd::McTwoRef16Int[simd::McBiKernelIndex(mf, mb, 0)](16, &args);
  });
}

BENCHMARK(BM_InvDct_Vector);
BENCHMARK(BM_InvDct_Libavcodec);
BENCHMARK(BM_InvDct_Plain);
BENCHMARK(BM_InvDct_Sse2);
BENCHMARK(BM_InvDct_Avx2);
BENCHMARK(BM_InvDct_Avx512);
BENCHMARK(BM_TwoRef16x16_Vector);
BENCHMARK(BM_TwoRef16x16_Plain);

// Collects the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Called by the library as results come in. It notes the times and then passes the runs on, so
  // the usual console table still appears.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A skipped benchmark leaves no entry in times_, which is how PrintRatio knows to omit its
      // ratios.
      if (run.error_occurred) continue;
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Iteration ? run.iterations > 0 : run.aggregate_name == "median") {
        // Repetitions share one name and the last value stored wins, so the median, reported after
        // them, replaces the single runs. The time is in the benchmark's own unit; both sides of a
        // ratio must therefore use the same one.
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& slow, const std::string& fast) const {
    const auto s = times_.find(slow), f = times_.find(fast);
    // Either side may be absent, through a command-line filter or a skip; the line is then left
    // out.
    if (s == times_.end() || f == times_.end() || f->second <= 0) return;
    // Times of 300 and 120 print as 2.50x.
    std::printf("%-64s %6.2fx\n", what, s->second / f->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// A main of its own is needed to pass in the reporter, which must outlive the runs because the
// ratios are read from it afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatios (time of the first over the second; level %d installed)\n", simd::InstalledLevel());
  // Our time is on top here, so below 1 means ours is faster; in the plain-loop ratios above 1
  // does.
  reporter.PrintRatio("inverse DCT: ours (vector) / libavcodec", "BM_InvDct_Vector", "BM_InvDct_Libavcodec");
  reporter.PrintRatio("inverse DCT: plain loop / ours (vector)", "BM_InvDct_Plain", "BM_InvDct_Vector");
  reporter.PrintRatio("inverse DCT: SSE2 build / AVX2 build", "BM_InvDct_Sse2", "BM_InvDct_Avx2");
  reporter.PrintRatio("inverse DCT: AVX2 build / AVX-512 build", "BM_InvDct_Avx2", "BM_InvDct_Avx512");
  reporter.PrintRatio("two-reference 16x16: plain loop / ours (vector)", "BM_TwoRef16x16_Plain",
                      "BM_TwoRef16x16_Vector");
  // Pairs that other files registered through AddRatios objects before main began.
  for (const simd::bench::Ratio& r : simd::bench::Ratios())
    reporter.PrintRatio(r.what.c_str(), r.slow, r.fast);
  benchmark::Shutdown();
  return 0;
}
