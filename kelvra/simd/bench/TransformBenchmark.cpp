// Speed of the forward FFT at level 3 against FFTW in single precision
// (in place, planned with FFTW_MEASURE), and of the inverse MDCT against
// libavcodec's.

#include <benchmark/benchmark.h>
#include <fftw3.h>

extern "C" {
#include <libavcodec/avfft.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "simd/bench/Ratios.h"
#include "simd/fft/Fft.h"
#include "simd/mdct/Mdct.h"
#include "simd/memory/AlignedMemory.h"

namespace {

// The seed is fixed, so calls with the same count write the same values and both sides of a
// comparison start from equal input. The count is in floats, so n complex points need 2 * n.
void Fill(float* data, std::int64_t count) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (std::int64_t i = 0; i < count; ++i) data[i] = d(rng);
}

void BM_FftForward(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const std::int64_t n = std::int64_t{1} << order;
  simd::FftSpec* spec = nullptr;
  // Initialisation comes before the allocations, so the early return has no buffer to release.
  if (simd::FftInit<3>(&spec, order, simd::kFftScaleNone, 0) != simd::kStatusOk) {
    state.SkipWithError("no specification");
    return;
  }
  std::int32_t bufferSize = 0;
  simd::FftGetBufSize(spec, &bufferSize);
  // The extra byte keeps the vector non-empty, and buffer.data() usable, when the reported size is
  // 0.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize) + 1);
  // A complex point is two 4-byte floats, hence 8 * n bytes, which is 8 MiB at order 20. The
  // 32-bit size limits the order to 27, since order 28 would need 2^31 bytes.
  auto* data = static_cast<float*>(simd::AlignedAlloc(static_cast<std::int32_t>(8 * n)));
  Fill(data, 2 * n);
  for (auto _ : state) {
    simd::FftForward<3>(data, data, spec, buffer.data());
    benchmark::ClobberMemory();
  }
  simd::AlignedFree(data);
  simd::FftFree(spec);
}

void BM_FftwForward(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int n = 1 << order;
  auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(n)));
  // Planning with FFTW_MEASURE runs trial transforms that overwrite the array, so the data is
  // filled after this call and not before.
  fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
  Fill(reinterpret_cast<float*>(data), 2 * std::int64_t{n});
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

// N = 2048 at level 3, with a work buffer of the caller's, against
// libavcodec's inverse MDCT on its own aligned buffers.
void BM_MdctInverse(benchmark::State& state) {
  const int n = 2048;
  simd::MdctSpec* spec = nullptr;
  if (simd::MdctInit<3>(&spec, n) != simd::kStatusOk) {
    state.SkipWithError("no specification");
    return;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(spec->workSize));
  auto* in = static_cast<float*>(simd::AlignedAlloc(4 * n / 2));
  auto* out = static_cast<float*>(simd::AlignedAlloc(4 * n));
  Fill(in, n / 2);
  for (auto _ : state) {
    simd::MdctInverse<3>(in, out, spec, buffer.data());
    benchmark::ClobberMemory();
  }
  simd::AlignedFree(in);
  simd::AlignedFree(out);
  simd::MdctFree(spec);
}

void BM_LibavcodecImdct(benchmark::State& state) {
  const int n = 2048;
  // The size is given as a power of two, 2^11 = 2048, and the 1 selects the inverse. av_imdct_calc
  // writes the full n samples, so out holds n floats while in holds n / 2.
  FFTContext* context = av_mdct_init(11, 1, 1.0);
  auto* in = static_cast<float*>(av_malloc(4 * n / 2));
  auto* out = static_cast<float*>(av_malloc(4 * n));
  Fill(in, n / 2);
  for (auto _ : state) {
    av_imdct_calc(context, out, in);
    benchmark::ClobberMemory();
  }
  av_free(in);
  av_free(out);
  av_mdct_end(context);
}

// The argument is the order and becomes part of the benchmark's name, as in BM_FftForward/10. The
// ratio table below finds its rows by these strings, so change both together.
BENCHMARK(BM_FftForward)->Arg(10)->Arg(16)->Arg(20);
BENCHMARK(BM_MdctInverse);
BENCHMARK(BM_LibavcodecImdct);
BENCHMARK(BM_FftwForward)->Arg(10)->Arg(16)->Arg(20);

const simd::bench::AddRatios kRatios{{
    {"FFT 2^10: ours (level 3) / FFTW single precision (at most 2.5)", "BM_FftForward/10",
     "BM_FftwForward/10"},
    {"FFT 2^16: ours (level 3) / FFTW single precision (at most 2.5)", "BM_FftForward/16",
     "BM_FftwForward/16"},
    {"FFT 2^20: ours (level 3) / FFTW single precision (at most 3)", "BM_FftForward/20", "BM_FftwForward/20"},
    {"inverse MDCT 2048: ours (level 3) / libavcodec (at most 2)", "BM_MdctInverse", "BM_LibavcodecImdct"},
}};

}  // namespace
