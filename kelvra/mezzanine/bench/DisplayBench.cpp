// The monitor's heaviest picture through the drawing layer on the processor
// device: a 1920 x 1080 video frame ("YA14" texels uploaded from YUY2)
// through the picture program of the effect flags 1 | 2 | 4 | 32 into an
// X8R8G8B8 back buffer; the YUY2 upload; a whole frame in one pass and in the
// four bands of a swap chain; and, run alongside for scale, the capture core's
// YUY2 to BGRA row conversion of the same frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/CaptureTarget.h"
#include "d3d9/Lanes.h"
#include "d3d9/PresentTarget.h"
#include "d3d9/TestHooks.h"
#include "d3d9/bench/VideoProgram.h"
#include "mezzanine/shader/Cache.h"
#include "mezzanine/ui/UISurfaceBase.h"
#include "mezzanine/ui/UISurfaceManagerDX9.h"
#include "mezzanine/ui/UITexture.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080;
void* const kWindow = reinterpret_cast<void*>(1);

class Surface : public qd::ui::UISurfaceBase {
 public:
  Surface() : UISurfaceBase(kW, kH) {}
  void* GetNativeHandle() override { return kWindow; }
};

// A YUY2 frame with some detail: a luma ramp with noise, varying chroma.
void FillYuy2(std::uint8_t* p, std::int32_t pitch) {
  std::uint32_t x = 1;
  for (std::uint32_t y = 0; y < kH; ++y) {
    std::uint8_t* row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    for (std::uint32_t i = 0; i < kW; i += 2) {
      x = x * 1664525u + 1013904223u;
      row[2 * i] = static_cast<std::uint8_t>(16 + (i + y) % 220);
      row[2 * i + 1] = static_cast<std::uint8_t>(100 + (x >> 28));
      row[2 * i + 2] = static_cast<std::uint8_t>(16 + (i + y + 1) % 220);
      row[2 * i + 3] = static_cast<std::uint8_t>(120 + (x >> 26 & 15));
    }
  }
}

// The display of one benchmark: one monitor, a window covering it, a video
// texture with an uploaded frame and the picture program.
struct Scene {
  std::shared_ptr<d3d9::CaptureTarget> target = std::make_shared<d3d9::CaptureTarget>(kW, kH);
  std::unique_ptr<Surface> surface;
  qd::ui::UISurfaceManagerDX9* m = nullptr;
  qd::ui::UITexture* texture = nullptr;
  std::unique_ptr<qd::shader::Cache<unsigned char>::HEntry> program;
  qd::ui::Region region{2};

  explicit Scene(bool monitorSized) {
    d3d9::testing::ResetHooks();
    d3d9::testing::GetHooks().identifierFails = !monitorSized;
    base::SetMonitorSource([] { return std::vector<base::MonitorInfo>{{1, 0, 0, kW, kH}}; });
    d3d9::RegisterPresentTarget(kWindow, target);
    surface = std::make_unique<Surface>();
    m = dynamic_cast<qd::ui::UISurfaceManagerDX9*>(qd::ui::GetSurfaceManager(6));
    const std::uint32_t yuy2 = qd::bitmap::fmt::YUY2;
    texture = m->CreateTexture(0, 0, &yuy2, 1, qd::ui::UITexture::kVideo);
    texture->ConfigureVideo(kW, kH, yuy2, 0, 3);
    qd::bitmap::bitmap_t frame;
    texture->BeginFrameWrite(&frame);
    FillYuy2(frame.planes[0], frame.rowBytes[0]);
    texture->MarkFrameDirty();
    program = std::make_unique<qd::shader::Cache<unsigned char>::HEntry>(0);
    const auto tokens = d3d9bench::VideoProgram1_2_4_32();
    std::memcpy(program->program->tokens, tokens.data(), (tokens.size() - 1) * 4);  // without the end token
    program->program->count = static_cast<std::uint32_t>(tokens.size() - 1);
    region.SetRect(0, 0, kW, kH);
  }
  ~Scene() {
    texture->Release();
    surface.reset();
    program.reset();
    qd::ui::ShutdownSurfaceManagers();
    d3d9::UnregisterPresentTarget(kWindow);
    base::SetMonitorSource(nullptr);
    d3d9::testing::ResetHooks();
  }

  // The picture, as a video window draws it, in the current pass.
  void DrawPicture() {
    m->BeginScene();
    m->pixelShader = program.get();
    float c[6][4];
    d3d9bench::VideoConstants(c);
    m->SetPixelShaderConstants(0, &c[0][0], 6);
    m->SetStageCount(1);
    m->SetTexture(0, texture, 0x206);
    const float corners[4][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}};
    const float uv[4][1][2] = {{{0, 0}}, {{kW, 0}}, {{0, kH}}, {{kW, kH}}};
    for (int i : {0, 1, 2, 1, 3, 2}) m->AddVertex(corners[i], 0xFFFFFFFF, uv[i], 1);
    m->EndScene();
  }

  // A whole frame: every pass, its picture and its present.
  int Frame() {
    int passes = 0;
    std::int32_t cookie = -1;
    while (m->BeginPass(&cookie, region, surface.get()) == 0) {
      DrawPicture();
      const float rect[4] = {0, 0, kW, kH};
      m->PresentRect(surface.get(), rect);
      ++passes;
    }
    return passes;
  }
};

// The capture core's conversion of the same frame, for scale.
double RowConversionSeconds() {
  std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(kW) * 2 * kH),
      bgra(static_cast<std::size_t>(kW) * 4 * kH);
  FillYuy2(yuy2.data(), kW * 2);
  double best = 1e9;
  for (int r = 0; r < 20; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::uint32_t y = 0; y < kH; ++y)
      qd::bitmap::rows::Yuy2ToX8R8G8B8(bgra.data() + static_cast<std::size_t>(y) * kW * 4,
                                       yuy2.data() + static_cast<std::size_t>(y) * kW * 2, kW);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  benchmark::DoNotOptimize(bgra.data());
  return best;
}

void BM_PictureDraw(benchmark::State& state) {
  d3d9::SetStripeThreads(static_cast<int>(state.range(0)));
  Scene scene(true);
  std::int32_t cookie = -1;
  if (scene.m->BeginPass(&cookie, scene.region, scene.surface.get()) != 0) {
    state.SkipWithError("no pass");
    return;
  }
  for (auto _ : state) scene.DrawPicture();
  state.SetItemsProcessed(state.iterations() * kW * kH);
  d3d9::SetStripeThreads(1);
  const double perFrame = state.iterations() ? 1.0 / static_cast<double>(state.iterations()) : 0;
  (void)perFrame;
}
BENCHMARK(BM_PictureDraw)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The draw of one thread again, with the row conversion of the same frame
// timed beside it: "ratio" is the draw's time over the conversion's.
void BM_PictureDrawAgainstRowConversion(benchmark::State& state) {
  Scene scene(true);
  std::int32_t cookie = -1;
  scene.m->BeginPass(&cookie, scene.region, scene.surface.get());
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    scene.DrawPicture();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double rows = RowConversionSeconds();
  state.counters["draw_ms"] = best * 1e3;
  state.counters["rows_ms"] = rows * 1e3;
  state.counters["ratio"] = best / rows;
}
BENCHMARK(BM_PictureDrawAgainstRowConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void BM_Yuy2Upload(benchmark::State& state) {
  Scene scene(true);
  std::int32_t cookie = -1;
  scene.m->BeginPass(&cookie, scene.region, scene.surface.get());
  d3d9::IDirect3DDevice9* device = scene.m->deviceTable->currentDevice;
  float u, v;
  scene.texture->Prepare(device, &u, &v);
  for (auto _ : state) {
    scene.texture->MarkFrameDirty();
    scene.texture->Prepare(device, &u, &v);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_Yuy2Upload)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole frame in one pass (a device sized to the monitor) and in the four
// bands of a 1920 x 307 swap chain, presents included.
void BM_Frame(benchmark::State& state) {
  const bool bands = state.range(0) != 0;
  Scene scene(!bands);
  int passes = 0;
  for (auto _ : state) passes = scene.Frame();
  state.counters["passes"] = passes;
}
BENCHMARK(BM_Frame)->ArgName("bands")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
