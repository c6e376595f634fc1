// A clip with 500 comment markers: a marker change rebuilds and sorts the
// list (target: at most 3 times a QTreeWidget filled with the same 500 rows
// and sorted, in the same run), and a preset press adds its marker.
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Source/UI/CommentMarkers/CommentMarkerListView.h"
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "Source/UI/CommentMarkers/PellnoteCreator.h"
#include "benchkit/SideBySide.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/testing/UiTestApplication.h"

namespace {

constexpr int kMarkers = 500;

void RebuildAndSort500Rows(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  yului::harness::EnsureTestApplication();
  cliptest::TestHost host;
  kelvra::ui::CClipInfoPtr clip = cliptest::MakeClip(&host);
  const std::int64_t frame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  clip->SetFrameDuration(frame);
  clip->SetDuration(3600 * yulmediatypes::kTicksPerSecond);
  // Notes in no time order, so that the sort has work to do.
  for (int i = 0; i < kMarkers; ++i)
    clip->AddUserDefect(static_cast<std::int64_t>((i * 7919) % 20000) * frame,
                        u"note " + yulcore::ToUTF16(std::to_string(i)));
  boost::intrusive_ptr<kelvra::ui::CommentMarkerListView> view(new kelvra::ui::CommentMarkerListView);
  view->UI_SetLocalRectF({0, 0, 310, 400});
  view->BuildControls();
  view->SelectionChanged(nullptr, {clip});
  QTreeWidget peer;
  peer.setColumnCount(2);
  peer.resize(310, 400);
  std::vector<tagvault::UserDefectsTblStruct> rows;
  clip->FillUserDefectRows(rows);
  const double ratio = kelvra::benchkit::MedianRatioSideBySide(
      state, [&] { view->CommentMarkersChanged(nullptr, clip); },
      [&] {
        // The peer reads the same rows and formats the same time codes.
        std::vector<tagvault::UserDefectsTblStruct> read;
        clip->FillUserDefectRows(read);
        peer.clear();
        QList<QTreeWidgetItem*> items;
        for (const auto& row : read) {
          auto* item = new QTreeWidgetItem;
          item->setText(0, QString::fromStdU16String(kelvra::ui::ClipTimeText(*clip, row.start_TC)));
          item->setText(1, QString::fromStdU16String(row.note));
          items.push_back(item);
        }
        peer.addTopLevelItems(items);
        peer.sortItems(0, Qt::AscendingOrder);
      });
  if (view->Rows().size() != static_cast<std::size_t>(kMarkers)) state.SkipWithError("rows missing");
  std::printf("marker list rebuild and sort / QTreeWidget: %.2f (target <= 3)\n", ratio);
}
BENCHMARK(RebuildAndSort500Rows)->Unit(benchmark::kMillisecond)->Iterations(40);

// Ctrl+3 on a clip with 500 markers, its frame taken so that the free-time
// search runs, and the list rebuilt as the marker change makes it (target:
// within one frame of 25 fps video, 40 ms, on the wall clock).
void PresetPressOn500Markers(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  yului::harness::EnsureTestApplication();
  cliptest::TestHost host;
  kelvra::ui::CClipInfoPtr clip = cliptest::MakeClip(&host);
  const std::int64_t frame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  clip->SetFrameDuration(frame);
  clip->SetDuration(3600 * yulmediatypes::kTicksPerSecond);
  for (int i = 0; i < kMarkers; ++i)
    clip->AddUserDefect(static_cast<std::int64_t>(1000 + 3 * i) * frame, u"");
  boost::intrusive_ptr<kelvra::ui::CommentMarkerListView> view(new kelvra::ui::CommentMarkerListView);
  view->BuildControls();
  view->SelectionChanged(nullptr, {clip});
  kelvra::ui::PellnoteCreator creator;
  creator.SelectionChanged(nullptr, {clip});
  // The last marker's frame: the search steps back over all 500.
  creator.CurrentTime(nullptr, static_cast<std::int64_t>(1000 + 3 * (kMarkers - 1)) * frame, 0);
  std::vector<double> presses;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    creator.AddPellnoteMarker(u"Boom in shot");
    view->CommentMarkersChanged(nullptr, clip);
    presses.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    kelvra::ui::UndoRedoMgr::Get()->Undo();
    state.ResumeTiming();
  }
  std::sort(presses.begin(), presses.end());
  const double median = presses.empty() ? 0 : presses[presses.size() / 2];
  state.counters["press_ms"] = median;
  std::printf("preset press on 500 markers: %.2f ms (target <= 40 ms, one frame at 25 fps)\n", median);
}
BENCHMARK(PresetPressOn500Markers)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
