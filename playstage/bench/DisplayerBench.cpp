// A 1920 x 1080 BGRA frame through the blit displayer into a window's
// device context, beside libswscale copying the same frame into the same
// surface. Both are a copy of 8 MB bound by memory bandwidth, which the
// machine's other work shares: the paired run times the two in turn within
// each iteration (alternating which goes first), so both meet the same load.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>
#include <memory>

#include "Pictline/VideoFrames.h"
#include "VideoFrameDisplayer.h"
#include "d3d9/CaptureTarget.h"

namespace {

// Draws one generated frame at its own size in three benchmarks: through the displayer alone,
// through sws_scale alone, and through both in turn. The displayer runs register a capture target
// for a window handle, draw into that window's device context and undo both at the end. Setup
// stays outside the timed loops, so frame creation and context lookup do not count. The paired run
// sums the time of each side and reports their quotient as the counter "ratio", which the
// benchmark main prints.
constexpr int kWidth = 1920, kHeight = 1080;

// Writes the buffer as one run of width * height * 4 bytes, so it relies on rows without padding.
// Each byte is i * 7 cut to 8 bits: byte 36 is 252 and byte 37 is 259 - 256 = 3. The pattern
// repeats every 256 bytes, or 64 pixels.
YW::VideoFrameRef PatternFrame() {
  YW::VideoFrameRef frame;
  PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, {1, 1});
  void* buffer = nullptr;
  frame->QueryInterface(YW::kIID_IVideoFrameBuffer, &buffer);
  // Adopt takes over the reference that QueryInterface handed out, so no separate release is
  // needed here.
  auto pixels = KWB::InterfaceRef<YW::IVideoFrameBuffer>::Adopt(static_cast<YW::IVideoFrameBuffer*>(buffer));
  for (int i = 0; i < kWidth * kHeight * 4; ++i) pixels->GetPixels()[i] = static_cast<std::uint8_t>(i * 7);
  return frame;
}

// Only the address matters: it serves as a window handle unique within the process, and the int
// itself is never read. Both displayer benchmarks use it, so each must unregister its target
// before the next one registers.
int windowTag = 0;

void BM_BlitDisplayer(benchmark::State& state) {
  auto window = static_cast<gdi::HWND>(&windowTag);
  d3d9::RegisterPresentTarget(window, std::make_shared<d3d9::CaptureTarget>(kWidth, kHeight));
  YW::VideoFrameRef frame = PatternFrame();
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> displayer;
  QV::CreateVideoFrameDisplayer(0, displayer);
  gdi::HDC context = gdi::GetDC(window);
  for (auto _ : state)
    displayer->DrawToDC(frame, {0, 0, kWidth, kHeight}, context, {0, 0, kWidth, kHeight}, 0, 0, false);
  // Teardown runs in reverse order of setup: the context is released while its window still has a
  // registered target.
  gdi::ReleaseDC(window, context);
  d3d9::UnregisterPresentTarget(window);
}
// UseRealTime adds "/real_time" to the run name that main looks up, and the unit must stay the
// same as that of BM_SwsScale for their ratio to hold.
BENCHMARK(BM_BlitDisplayer)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SwsScale(benchmark::State& state) {
  YW::VideoFrameRef frame = PatternFrame();
  void* buffer = nullptr;
  frame->QueryInterface(YW::kIID_IVideoFrameBuffer, &buffer);
  auto pixels = KWB::InterfaceRef<YW::IVideoFrameBuffer>::Adopt(static_cast<YW::IVideoFrameBuffer*>(buffer));
  // The cast comes first so that the whole product, 8,294,400 bytes, is computed as size_t.
  std::unique_ptr<std::uint8_t[]> surface(new std::uint8_t[static_cast<std::size_t>(kWidth) * kHeight * 4]);
  // Source and destination have the same size and format, so there is nothing to scale or convert
  // and the work compares with the displayer's 1:1 draw.
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                   SWS_POINT, nullptr, nullptr, nullptr);
  const std::uint8_t* source[1] = {pixels->GetPixels()};
  const int sourceStride[1] = {kWidth * 4};
  std::uint8_t* destination[1] = {surface.get()};
  const int destinationStride[1] = {kWidth * 4};
  for (auto _ : state) sws_scale(sws, source, sourceStride, 0, kHeight, destination, destinationStride);
  // Using one byte of the destination keeps the copied result observable to the optimiser; which
  // byte it is does not matter.
  benchmark::DoNotOptimize(surface[12345]);
  sws_freeContext(sws);
}
BENCHMARK(BM_SwsScale)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BlitBesideSwsScale(benchmark::State& state) {
  auto window = static_cast<gdi::HWND>(&windowTag);
  d3d9::RegisterPresentTarget(window, std::make_shared<d3d9::CaptureTarget>(kWidth, kHeight));
  YW::VideoFrameRef frame = PatternFrame();
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> displayer;
  QV::CreateVideoFrameDisplayer(0, displayer);
  gdi::HDC context = gdi::GetDC(window);
  void* buffer = nullptr;
  frame->QueryInterface(YW::kIID_IVideoFrameBuffer, &buffer);
  auto pixels = KWB::InterfaceRef<YW::IVideoFrameBuffer>::Adopt(static_cast<YW::IVideoFrameBuffer*>(buffer));
  // A surface of the window's size and layout for libswscale.
  std::unique_ptr<std::uint8_t[]> kept(new std::uint8_t[static_cast<std::size_t>(kWidth) * kHeight * 4]);
  std::uint8_t* surface = kept.get();
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                   SWS_POINT, nullptr, nullptr, nullptr);
  const std::uint8_t* source[1] = {pixels->GetPixels()};
  const int sourceStride[1] = {kWidth * 4};
  std::uint8_t* destination[1] = {surface};
  const int destinationStride[1] = {kWidth * 4};
  using Clock = std::chrono::steady_clock;
  // Totals over all iterations; they are divided only after the loop.
  Clock::duration blit{}, scale{};
  bool blitFirst = true;
  auto timeBlit = [&] {
    const auto start = Clock::now();
    displayer->DrawToDC(frame, {0, 0, kWidth, kHeight}, context, {0, 0, kWidth, kHeight}, 0, 0, false);
    blit += Clock::now() - start;
  };
  auto timeScale = [&] {
    const auto start = Clock::now();
    sws_scale(sws, source, sourceStride, 0, kHeight, destination, destinationStride);
    scale += Clock::now() - start;
  };
  for (auto _ : state) {
    // Swapping the order each time spreads any advantage of going second, such as a source frame
    // already in cache, over both sides. With an odd number of iterations one side leads once more
    // than the other.
    if (blitFirst) {
      timeBlit();
      timeScale();
    } else {
      timeScale();
      timeBlit();
    }
    blitFirst = !blitFirst;
  }
  benchmark::DoNotOptimize(surface[12345]);
  state.counters["blit_us"] = std::chrono::duration<double, std::micro>(blit).count() / state.iterations();
  state.counters["sws_us"] = std::chrono::duration<double, std::micro>(scale).count() / state.iterations();
  // This is a ratio of totals, not a median of ratios, so slow iterations weigh more: blits of 600
  // and 3000 us against scales of 500 and 1000 us give 3600 / 1500 = 2.4. A zero scale total
  // yields 0 instead of a division by zero.
  state.counters["ratio"] = scale.count() > 0 ? static_cast<double>(blit.count()) / scale.count() : 0.0;
  sws_freeContext(sws);
  gdi::ReleaseDC(window, context);
  d3d9::UnregisterPresentTarget(window);
}
// MinTime(1.0) also becomes part of the run name, which main spells out to find the ratio.
BENCHMARK(BM_BlitBesideSwsScale)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
