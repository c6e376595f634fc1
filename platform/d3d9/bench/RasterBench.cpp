// The monitor's heaviest draw on the processor device: a 1920 x 1080 quad of
// a "YA14" video frame (four bytes a pixel) through the picture program for
// the effect flags 1 | 2 | 4 | 32 into an X8R8G8B8 back buffer, on 1, 2 and 4
// stripe threads and on both processor levels, back to back, in turn (the
// speed-ups under one load) and after a pause; the same work on two threads
// at once beside one alone (what the machine gives a second thread); and the
// same picture drawn smaller than its own size, where every sample filters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/D3D9.h"
#include "d3d9/Lanes.h"
#include "d3d9/StripeTeam.h"
#include "d3d9/TestHooks.h"
#include "d3d9/bench/VideoProgram.h"

namespace {

using namespace d3d9;

struct Vertex {
  float x, y, z, rhw;
  std::uint32_t diffuse;
  float u, v;
};

struct Scene {
  IDirect3D9* d3d = Direct3DCreate9(31);
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;

  // A w x h back buffer and a tw x th texture (0: the back buffer's size).
  Scene(UINT w, UINT h, UINT tw = 0, UINT th = 0) {
    if (tw == 0) tw = w;
    if (th == 0) th = h;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x26, &pp, &dev);
    dev->CreateTexture(tw, th, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    std::uint32_t x = 1;
    for (UINT y = 0; y < th; ++y) {
      auto* row = static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch;
      for (UINT i = 0; i < tw; ++i) {
        x = x * 1664525u + 1013904223u;
        // Cr, Cb, Y, alpha
        row[4 * i] = static_cast<std::uint8_t>(100 + (x >> 28));
        row[4 * i + 1] = static_cast<std::uint8_t>(120 + (x >> 27 & 15));
        row[4 * i + 2] = static_cast<std::uint8_t>(16 + (i + y) % 220);
        row[4 * i + 3] = 255;
      }
    }
    tex->UnlockRect(0);
    const auto tokens = d3d9bench::VideoProgram1_2_4_32();
    dev->CreatePixelShader(tokens.data(), &ps);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const Vertex a{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, b{fw - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0};
    const Vertex c{-0.5f, fh - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}, d{fw - 0.5f, fh - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1};
    const Vertex q[6] = {a, b, c, b, d, c};
    dev->CreateVertexBuffer(sizeof q, D3DUSAGE_DYNAMIC, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                            D3DPOOL_DEFAULT, &vb, nullptr);
    void* p;
    vb->Lock(0, 0, &p, D3DLOCK_DISCARD);
    std::memcpy(p, q, sizeof q);
    vb->Unlock();
  }
  ~Scene() {
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetTexture(0, nullptr);
    dev->SetPixelShader(nullptr);
    vb->Release();
    ps->Release();
    tex->Release();
    dev->Release();
    d3d->Release();
  }
  void Draw() {
    dev->BeginScene();
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTexture(0, tex);
    dev->SetPixelShader(ps);
    float c[6][4];
    d3d9bench::VideoConstants(c);
    dev->SetPixelShaderConstantF(0, &c[0][0], 6);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    dev->EndScene();
  }
};

void BM_VideoQuad(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool avx2 = state.range(1) != 0;
  if (avx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  raster::ForceKernels(avx2 ? &raster::Avx2Kernels() : &raster::Sse2Kernels());
  SetStripeThreads(threads);
  Scene scene(1920, 1080);
  for (auto _ : state) scene.Draw();
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  SetStripeThreads(1);
  raster::ForceKernels(nullptr);
}
BENCHMARK(BM_VideoQuad)
    ->ArgNames({"threads", "avx2"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Work for the stripe threads that is not a draw, in as many pieces as the
// draw has (135 of eight rows), each about as long as one of the draw's: what
// the machine itself gives two and four busy threads, to read the draw's
// speed-ups against.
constexpr int kPieces = 135;

// Arithmetic that stays in registers: independent chains of multiplies and
// adds on vectors of eight floats, as many at once as the processor can
// start, like the draw's own code (on processors with AVX2). Its speed-up is what the processors'
// clocks and any sharing of cores allow, with no memory traffic at all.
using Eight = float __attribute__((vector_size(32)));
__attribute__((target("avx2"))) void Arithmetic(void*, int) {
  const Eight m = Eight{} + 0.99993f, a = Eight{} + 0.00007f;
  Eight x0 = Eight{} + 0.0f, x1 = Eight{} + 1.0f, x2 = Eight{} + 2.0f, x3 = Eight{} + 3.0f;
  Eight x4 = Eight{} + 4.0f, x5 = Eight{} + 5.0f, x6 = Eight{} + 6.0f, x7 = Eight{} + 7.0f;
  for (int i = 0; i < 12000; ++i) {
    x0 = x0 * m + a, x1 = x1 * m + a, x2 = x2 * m + a, x3 = x3 * m + a;
    x4 = x4 * m + a, x5 = x5 * m + a, x6 = x6 * m + a, x7 = x7 * m + a;
  }
  benchmark::DoNotOptimize(x0 + x1 + x2 + x3 + x4 + x5 + x6 + x7);
}

// A copy of eight rows of a 1920 x 1080 picture of four-byte pixels into
// another: the draw's memory traffic (a picture read, one written) without
// its arithmetic.
struct Pictures {
  std::vector<std::uint8_t> from = std::vector<std::uint8_t>(1920 * 1080 * 4, 1);
  std::vector<std::uint8_t> to = std::vector<std::uint8_t>(1920 * 1080 * 4, 2);
  static void Copy(void* context, int piece) {
    auto* p = static_cast<Pictures*>(context);
    const std::size_t rows = 8 * 1920 * 4, at = static_cast<std::size_t>(piece) * rows;
    std::memcpy(p->to.data() + at, p->from.data() + at, std::min(rows, p->from.size() - at));
  }
};

// The median of `v`, which it leaves sorted.
double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The speed-ups of the medians of `ms` (1, 2 and 4 threads) as counters
// `name`_x2 and `name`_x4.
void Ratios(benchmark::State& state, const char* name, std::vector<double> (&ms)[3], double* median = nullptr,
            double* best = nullptr) {
  double m[3], b[3];
  for (int k = 0; k < 3; ++k) {
    m[k] = Median(ms[k]);
    b[k] = ms[k].front();
    if (median) median[k] = m[k];
    if (best) best[k] = b[k];
  }
  state.counters[std::string(name) + "x2"] = m[0] / m[1];
  state.counters[std::string(name) + "x4"] = m[0] / m[2];
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// The draw on 1, 2 and 4 stripe threads in turn, so that all three see the
// same load on a shared machine: each time after one untimed draw since the
// count changed (the helpers are fresh threads and the pictures in cache, as
// for the draws back to back above). Reports the medians and the speed-ups,
// of the medians and of the best times. Beside each draw, on a fresh team of
// the same size, the arithmetic and the copy above: the speed-ups the
// machine gives work without memory traffic (alu_x2, alu_x4) and memory
// traffic without work (copy_x2, copy_x4) at that moment.
void BM_VideoQuadStripeRatios(benchmark::State& state) {
  constexpr int kThreads[3] = {1, 2, 4};
  Scene scene(1920, 1080);
  Pictures pictures;
  const bool avx2 = __builtin_cpu_supports("avx2");
  std::vector<double> ms[3], alu[3], copy[3];
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      SetStripeThreads(kThreads[k]);
      scene.Draw();
      auto t0 = std::chrono::steady_clock::now();
      scene.Draw();
      ms[k].push_back(Milliseconds(t0));

      raster::StripeTeam team(kThreads[k] - 1);
      if (avx2) {
        team.TryRun(kPieces, &Arithmetic, nullptr);
        t0 = std::chrono::steady_clock::now();
        team.TryRun(kPieces, &Arithmetic, nullptr);
        alu[k].push_back(Milliseconds(t0));
      }
      team.TryRun(kPieces, &Pictures::Copy, &pictures);
      t0 = std::chrono::steady_clock::now();
      team.TryRun(kPieces, &Pictures::Copy, &pictures);
      copy[k].push_back(Milliseconds(t0));
    }
  }
  SetStripeThreads(1);
  double median[3], best[3];
  Ratios(state, "", ms, median, best);
  state.counters["t1_ms"] = median[0];
  state.counters["t2_ms"] = median[1];
  state.counters["t4_ms"] = median[2];
  // The best of each, for a machine that others share: the draws in the
  // moments it was least disturbed.
  state.counters["best_x2"] = best[0] / best[1];
  state.counters["best_x4"] = best[0] / best[2];
  if (avx2) {
    double alu1[3];
    Ratios(state, "alu_", alu, alu1);
    // The one-thread draw beside the one-thread arithmetic of the same
    // moments: the machine's speed, which varies from minute to minute,
    // divides out of t1_in_alu.
    state.counters["alu_t1_ms"] = alu1[0];
    state.counters["t1_in_alu"] = median[0] / alu1[0];
  }
  Ratios(state, "copy_", copy);
}
BENCHMARK(BM_VideoQuadStripeRatios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// The draw, the arithmetic and the copy above, whole, on one thread and then
// on two threads at the same moment (the draw on two devices of its own, so
// no stripe threads share it): how much longer the same work takes when two
// threads do it at once (draw_slow, alu_slow, copy_slow, medians). A draw
// that is arithmetic on two stripe threads goes no faster than 2 / alu_slow,
// whatever the hand-off does; the two whole draws move twice the bytes of one
// shared draw.
void BM_VideoQuadSideBySide(benchmark::State& state) {
  SetStripeThreads(1);
  Scene scenes[2] = {Scene(1920, 1080), Scene(1920, 1080)};
  Pictures pictures[2];
  const bool avx2 = __builtin_cpu_supports("avx2");
  auto work = [&](int kind, int k) {
    if (kind == 0) {
      scenes[k].Draw();
    } else {
      for (int i = 0; i < kPieces; ++i) {
        if (kind == 1)
          Arithmetic(nullptr, i);
        else
          Pictures::Copy(&pictures[k], i);
      }
    }
  };
  // Untimed once, then timed once, on `threads` threads that start together.
  auto run = [&](int kind, int threads, std::vector<double>& ms) {
    std::barrier sync(threads);
    double taken[2] = {};
    auto one = [&](int k) {
      work(kind, k);
      sync.arrive_and_wait();
      const auto t0 = std::chrono::steady_clock::now();
      work(kind, k);
      taken[k] = Milliseconds(t0);
    };
    if (threads == 2) {
      std::thread other(one, 1);
      one(0);
      other.join();
    } else {
      one(0);
    }
    for (int k = 0; k < threads; ++k) ms.push_back(taken[k]);
  };
  std::vector<double> alone[3], together[3];
  for (auto _ : state) {
    for (int kind = 0; kind < 3; ++kind) {
      if (kind == 1 && !avx2) continue;
      run(kind, 1, alone[kind]);
      run(kind, 2, together[kind]);
    }
  }
  const char* names[3] = {"draw_", "alu_", "copy_"};
  for (int kind = 0; kind < 3; ++kind) {
    if (alone[kind].empty()) continue;
    const double one = Median(alone[kind]);
    state.counters[std::string(names[kind]) + "ms"] = one;
    state.counters[std::string(names[kind]) + "slow"] = Median(together[kind]) / one;
  }
}
BENCHMARK(BM_VideoQuadSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// The same draw as the first of a frame: the stripe threads have gone to
// sleep since the last one (a frame comes every 16.7 ms) and must be woken.
// The pause before each draw is not timed.
void BM_VideoQuadAfterPause(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  SetStripeThreads(threads);
  Scene scene(1920, 1080);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
    scene.Draw();
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  SetStripeThreads(1);
}
BENCHMARK(BM_VideoQuadAfterPause)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same picture shown smaller than its own size, as in a window the crew
// made smaller: every sample filters.
void BM_VideoQuadScaled(benchmark::State& state) {
  const bool avx2 = state.range(0) != 0;
  if (avx2 && !__builtin_cpu_supports("avx2")) {
    state.SkipWithError("no AVX2");
    return;
  }
  raster::ForceKernels(avx2 ? &raster::Avx2Kernels() : &raster::Sse2Kernels());
  Scene scene(1280, 720, 1920, 1080);
  for (auto _ : state) scene.Draw();
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
  raster::ForceKernels(nullptr);
}
BENCHMARK(BM_VideoQuadScaled)->ArgName("avx2")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
