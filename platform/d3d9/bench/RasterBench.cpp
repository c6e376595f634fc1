// The monitor's heaviest draw on the processor device: a 1920 x 1080 quad of
// a "YA14" video frame (four bytes a pixel) through the picture program for
// the effect flags 1 | 2 | 4 | 32 into an X8R8G8B8 back buffer, on 1, 2 and 4
// stripe threads and on both processor levels, back to back, in turn (the
// speed-ups under one load) and after a pause; and the same picture drawn
// smaller than its own size, where every sample filters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/D3D9.h"
#include "d3d9/Lanes.h"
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

// The draw on 1, 2 and 4 stripe threads in turn, so that all three see the
// same load on a shared machine: each time after one untimed draw since the
// count changed (the helpers are fresh threads and the pictures in cache, as
// for the draws back to back above). Reports the medians and the speed-ups,
// of the medians and of the best times.
void BM_VideoQuadStripeRatios(benchmark::State& state) {
  constexpr int kThreads[3] = {1, 2, 4};
  Scene scene(1920, 1080);
  std::vector<double> ms[3];
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      SetStripeThreads(kThreads[k]);
      scene.Draw();
      const auto t0 = std::chrono::steady_clock::now();
      scene.Draw();
      ms[k].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  SetStripeThreads(1);
  double median[3], best[3];
  for (int k = 0; k < 3; ++k) {
    std::sort(ms[k].begin(), ms[k].end());
    median[k] = ms[k][ms[k].size() / 2];
    best[k] = ms[k].front();
  }
  state.counters["t1_ms"] = median[0];
  state.counters["t2_ms"] = median[1];
  state.counters["t4_ms"] = median[2];
  state.counters["x2"] = median[0] / median[1];
  state.counters["x4"] = median[0] / median[2];
  // The best of each, for a machine that others share: the draws in the
  // moments it was least disturbed.
  state.counters["best_x2"] = best[0] / best[1];
  state.counters["best_x4"] = best[0] / best[2];
}
BENCHMARK(BM_VideoQuadStripeRatios)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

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
