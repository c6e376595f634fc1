// The audio peak strip's two textures as the UI thread builds them: the peak
// texture of a full 1,024-entry history (and of a recording's 629 recent
// entries), and the alert texture with 500 marks laid out and painted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Source/UI/FieldMonitor/PeakStripPainter.h"

namespace {

using kelvra::mezzanine::PeakStripMark;
using kelvra::mezzanine::PeakStripPainter;

kelvra::ui::ClipAudioHistory NoisyHistory() {
  kelvra::ui::ClipAudioHistory history;
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < 8192; ++i) {
    seed = seed * 1664525 + 1013904223;
    history.MutableBytes()[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  history.MutableBytes()[8205] = 4;  // 1,024 entries in use
  return history;
}

void BM_PeakTexture(benchmark::State& state) {
  const kelvra::ui::ClipAudioHistory history = NoisyHistory();
  std::vector<std::uint8_t> texture(PeakStripPainter::kTextureWidth * PeakStripPainter::kTextureHeight);
  const bool live = state.range(0) != 0;
  for (auto _ : state) {
    PeakStripPainter::PaintPeaks(history, live, texture.data(), PeakStripPainter::kTextureWidth);
    benchmark::DoNotOptimize(texture.data());
  }
}
BENCHMARK(BM_PeakTexture)->Arg(0)->Arg(1)->ArgName("recording")->Unit(benchmark::kMicrosecond);

void BM_AlertTexture(benchmark::State& state) {
  const PeakStripPainter::Timeline timeline{600 * PeakStripPainter::kTicksPerSecond, 10160640000, false,
                                            1024};
  std::vector<PeakStripMark> marks(500);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    marks[i].start = static_cast<std::int64_t>(i) * PeakStripPainter::kTicksPerSecond;
    marks[i].duration = 3 * PeakStripPainter::kTicksPerSecond;
    marks[i].type = static_cast<std::uint32_t>(i % 13);
    PeakStripPainter::PlaceMarkLane(marks[i], 44, 5.5f);
  }
  std::vector<std::uint8_t> texture(4 * PeakStripPainter::kTextureWidth * PeakStripPainter::kTextureHeight);
  for (auto _ : state) {
    for (PeakStripMark& mark : marks) PeakStripPainter::LayoutMark(mark, timeline);
    PeakStripPainter::PaintAlerts({&marks}, timeline.columns, texture.data(),
                                  4 * PeakStripPainter::kTextureWidth);
    benchmark::DoNotOptimize(texture.data());
  }
}
BENCHMARK(BM_AlertTexture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
