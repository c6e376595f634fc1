// A marker change on a clip with 500 markers: the comment marker list
// rebuilds its rows from the clip and sorts them (target: at most 3 times
// a QTreeWidget filled with the same 500 rows and sorted, in the same run).
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Source/UI/CommentMarkers/CommentMarkerListView.h"
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "benchkit/SideBySide.h"
#include "model/tests/ClipTestSupport.h"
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

}  // namespace

BENCHMARK_MAIN();
