// The audio peak strip's two textures as the UI thread builds them: the peak
// texture of a full 1,024-entry history (and of a recording's 629 recent
// entries), and the alert texture with 500 marks laid out and painted; and
// what one change of a recording clip's history costs the UI thread: the
// posted drain that reads the history, lays 40 marks out again and rebuilds
// both textures of a real strip window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <vector>

#include "Source/UI/FieldMonitor/AudioPeakWindow.h"
#include "Source/UI/FieldMonitor/PeakStripPainter.h"
#include "Source/UI/FieldMonitor/ProductionTransportServices.h"
#include "base/UiQueue.h"
#include "framework/property/IPropertySet.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/DefectVector.h"
#include "yului/testing/UiTestApplication.h"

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

// The recording's clip: nothing of the application is needed.
class Host : public kelvra::ui::ClipModelHost {
 public:
  bool HasApplication() override { return false; }
};

// A crossbar that records and shows the player.
class Recording : public kelvra::ui::ProductionTransportServices {
 public:
  Source ActiveSource() override { return Source::kDevice; }
  bool IsRecording() override { return true; }
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener*) override {}
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener*) override {}
};

void BM_RecordingHistoryChange(benchmark::State& state) {
  yului::harness::EnsureTestApplication();
  Host host;
  kelvra::ui::SetClipModelHost(&host);
  Recording services;
  kelvra::ui::TransportServices::SetForTesting(&services);
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  kelvra::ui::CClipInfoPtr clip(new kelvra::ui::CClipInfo(set, u"", u"{BIN}"));
  set->Release();
  clip->SetFrameDuration(10160640000);
  clip->SetStatus(kelvra::ui::Recording, false);
  kelvra::ui::DefectVector alerts(kelvra::ui::ClipAtoms::Get().defects2);
  alerts.Bind(clip->GetPropertySet());
  for (int i = 0; i < 40; ++i) {
    qd::ctrl::AnalyzerDefect d;
    d.type = static_cast<std::uint32_t>(i % 4);
    d.start = static_cast<std::int64_t>(i) * 2 * PeakStripPainter::kTicksPerSecond;
    d.end = d.start + PeakStripPainter::kTicksPerSecond;
    alerts.Append(d);
  }
  {
    kelvra::mezzanine::AudioPeakWindow window;
    window.Create(nullptr, 0, 0, 613, 44, false);
    window.CurrentClipChanged(nullptr, clip, 1);
    window.RecordingTime(nullptr, 120 * PeakStripPainter::kTicksPerSecond);
    kelvra::ui::ClipAudioHistory history = NoisyHistory();
    std::uint8_t step = 0;
    for (auto _ : state) {
      state.PauseTiming();
      history.MutableBytes()[4096 + 4 * (step++ % 1024)] ^= 0x55;
      clip->SetAudioHistory(history);  // the recorder's thread posts the drain
      state.ResumeTiming();
      base::UiQueue::Get().Drain();
      state.PauseTiming();
      QCoreApplication::processEvents();  // the posted redraw requests
      state.ResumeTiming();
    }
    if (window.GetDrainCount() < static_cast<int>(state.iterations()))
      state.SkipWithError("a change was not drained");
  }
  base::UiQueue::Get().Drain();
  kelvra::ui::TransportServices::SetForTesting(nullptr);
  kelvra::ui::SetClipModelHost(nullptr);
}
BENCHMARK(BM_RecordingHistoryChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
