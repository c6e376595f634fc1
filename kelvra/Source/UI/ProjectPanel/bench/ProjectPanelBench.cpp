// The Project panel against Qt's QTreeWidget holding the same texts, each
// pair timed in the same run: filling the rows of 5,000 clips, sorting
// 10,000 rows by the shot name, and painting 40 rows in view.
// Counter "ratio": the panel's time over QTreeWidget's.
#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "shotlist/MetadataSchemas.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvra::ui::CClipInfoPtr;
using kelvra::ui::ClipList_TabPanel;
using kelvra::ui::classcolumn::ColumnInfo;
using kelvra::ui::classcolumn::MakePath;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A project of `count` shots in a scrambled order, the panel open on it
// with the shot name, scene and file name columns.
struct Project {
  // Members are destroyed in reverse order, so the pump and the application, declared first,
  // outlive the workspace and the clips.
  yului::harness::UiPump pump;
  kelvra::ui::shotlisttest::ShotListApp shots;
  std::unique_ptr<yulworkspace::workspace::Workspace> ws;
  ClipList_TabPanel* panel = nullptr;
  std::vector<CClipInfoPtr> clips;
  // Same order as clips, one entry per column in the panel's column order, so FillPeer can copy a
  // row by index.
  std::vector<std::vector<QString>> texts;

  Project(int count, int height) {
    kelvra::ui::InitializeMetadata();
    for (int i = 0; i < count; ++i) {
      // 7919 is prime and divides none of the counts used, so each n from 0 to count - 1 comes up
      // exactly once. With 5,000 clips, i = 1 gives 2919 and i = 2 gives 838. The largest product,
      // 9999 * 7919, still fits an int.
      const int n = (i * 7919) % count;
      CClipInfoPtr clip = shots.AddClip(u"Clip " + yulcore::ToUTF16(std::to_string(n)) + u".avi", 1);
      const std::string name = "Shot " + std::to_string(n);
      // Only 40 scenes, so the scene column repeats its texts: 125 clips share each one in a
      // project of 5,000.
      const std::string scene = "Scene " + std::to_string(n % 40);
      {
        // Both properties are written under one hold of the clip's XMP lock, which is released
        // before the clip is stored.
        std::lock_guard hold(clip->XMPLock());
        clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:shotName", name.c_str());
        clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:scene", scene.c_str());
      }
      clips.push_back(clip);
      texts.push_back({QString::fromStdString(name), QString::fromStdString(scene),
                       QString::fromStdString("Clip " + std::to_string(n) + ".avi")});
    }
    ws = std::make_unique<yulworkspace::workspace::Workspace>(u"Production");
    // Registered before CreateTab below, which names the panel by its tab type alone.
    ws->RegisterTabCreator(new kelvra::ui::ClipList_TabCreator);
    ws->GetMainTopLevelWindow()->SetGlobalRect({0, 0, 900, static_cast<float>(height)});
    ws->GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
    panel = dynamic_cast<ClipList_TabPanel*>(ws->CreateTab(ClipList_TabPanel::kTabType));
    pump.Drain();
    panel->SetColumns(
        {ColumnInfo(MakePath(kXMP_NS_DM, "shotName")), ColumnInfo(MakePath(kXMP_NS_DM, "scene")),
         ColumnInfo(MakePath("http://ns.kelvra.org/xmp/1.0/KelvraPrivateProjectMetaData/", "file_name"))});
    pump.Drain();
  }
  ~Project() {
    // The layout is cleared and the queue drained while the workspace still exists; the workspace
    // then goes before the schemas are reset.
    ws->ClearLayout();
    pump.Drain();
    ws.reset();
    kelvra::ui::ResetMetadataSchemasForTesting();
  }
  // Every clip's row made again by the application, as a project opens.
  double Fill() {
    // Only the call is timed. Anything it leaves in the event queue runs in the caller's Drain and
    // is not in the figure.
    const auto start = Clock::now();
    shots.app->PopulateProjectPanel(false);
    return Since(start);
  }
};

std::unique_ptr<QTreeWidget> PeerTree(int height) {
  auto tree = std::make_unique<QTreeWidget>();
  tree->resize(900, height);
  tree->setColumnCount(3);
  tree->setUniformRowHeights(true);
  tree->show();
  return tree;
}

double FillPeer(QTreeWidget& tree, const Project& project) {
  // Last round's items are deleted before the clock starts, so their removal does not count
  // against the peer.
  tree.clear();
  const auto start = Clock::now();
  QList<QTreeWidgetItem*> items;
  for (const auto& row : project.texts) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < 3; ++c) item->setText(c, row[static_cast<std::size_t>(c)]);
    items.push_back(item);
  }
  // The tree takes ownership of the items here; the next clear() or the tree's destructor deletes
  // them.
  tree.addTopLevelItems(items);
  // The sort belongs to the peer's time. It compares texts, so "Shot 10" comes before "Shot 2".
  tree.sortItems(0, Qt::AscendingOrder);
  return Since(start);
}

// Both times are sums in seconds over all iterations: 0.5 s over 5 iterations reports 100 ms. The
// ratio needs no division by n, and above 1 the panel is the slower one.
void Report(benchmark::State& state, double ours, double peer) {
  const double n = static_cast<double>(state.iterations());
  state.counters["panel_ms"] = 1000 * ours / n;
  state.counters["qtreewidget_ms"] = 1000 * peer / n;
  state.counters["ratio"] = ours / peer;
}

void BM_Populate5000ClipsAgainstQTreeWidget(benchmark::State& state) {
  Project project(5000, 600);
  auto tree = PeerTree(600);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours += project.Fill();
    peer += FillPeer(*tree, project);
    // Outside both measured spans but inside the benchmark's own time, which also covers both
    // fills together; compare the two through the counters.
    project.pump.Drain();
  }
  // A round that lost or doubled rows would have timed different work, so the run aborts instead
  // of reporting it.
  if (project.panel->CountRows(true) != 5000 || tree->topLevelItemCount() != 5000) std::abort();
  Report(state, ours, peer);
}
BENCHMARK(BM_Populate5000ClipsAgainstQTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Sort10000RowsByTextAgainstSortItems(benchmark::State& state) {
  Project project(10000, 600);
  project.Fill();
  auto tree = PeerTree(600);
  FillPeer(*tree, project);
  yului::controls::UI_MultiColumnTreeHeaderRow* header = project.panel->GetHeader();
  header->SetSortColumn(header->GetColumnAt(0));
  double ours = 0, peer = 0;
  // The first round sorts descending because FillPeer left the peer ascending; starting with
  // ascending would hand it rows already in order.
  bool ascending = false;
  for (auto _ : state) {
    // Each round turns the order round, so every sort moves every row.
    header->SetSortDirection(ascending);
    auto start = Clock::now();
    // The direction was set before the clock started, so the panel's figure covers SortTree alone.
    project.panel->SortTree();
    ours += Since(start);
    start = Clock::now();
    tree->sortItems(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    peer += Since(start);
    ascending = !ascending;
  }
  Report(state, ours, peer);
}
BENCHMARK(BM_Sort10000RowsByTextAgainstSortItems)->Unit(benchmark::kMillisecond)->Iterations(10);

// The part of a scroll area in view painted into an image of its size.
double Paint(QWidget& view, QImage* keep = nullptr) {
  // Allocated before the clock starts, so only the rendering is timed.
  QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
  const auto start = Clock::now();
  view.render(&image);
  const double seconds = Since(start);
  if (keep != nullptr) *keep = image;
  return seconds;
}

// Rows were drawn: the last of the 40 rows holds text, not only its
// background.
bool LastRowDrawn(const QImage& image, int rows) {
  // Multiplying before dividing keeps the integer result exact enough: 1120 pixels and 40 rows
  // give 1120 * 39 / 40 = 1092, the top of the last 28 lines.
  const int top = image.height() * (rows - 1) / rows;
  std::set<QRgb> colours;
  for (int y = top; y < image.height(); ++y)
    for (int x = 0; x < image.width() / 3; ++x) colours.insert(image.pixel(x, y));
  // A flat background with a line or two gives only a few colours, while the smoothed edges of
  // text add many shades.
  return colours.size() > 4;
}

void BM_Repaint40VisibleRowsAgainstQTreeWidget(benchmark::State& state) {
  // Rows of 28 pixels at the panel's row size: 40 of them in view.
  Project project(400, 40 * 28 + 120);
  project.Fill();
  project.pump.Drain();
  QWidget* rows = project.panel->GetTree()->GetRowsWidget();
  // The parent shows only the part in view; rendering the rows' widget itself would take in all
  // 400 rows.
  QWidget* view = rows != nullptr ? rows->parentWidget() : nullptr;
  if (view == nullptr) std::abort();
  // Rounded down to whole rows: a view 1130 pixels high with rows of 28 gives 40.
  const int shown =
      static_cast<int>(static_cast<float>(view->height()) / project.panel->GetTree()->GetRowHeight());
  auto tree = PeerTree(600);
  FillPeer(*tree, project);
  const int peerRow = tree->visualItemRect(tree->topLevelItem(0)).height();
  // The peer's rows have a height of their own, so it is sized by row count, not by the panel's
  // pixels: at 20 pixels a row, 40 rows need 800 below the header.
  tree->resize(900, tree->header()->height() + shown * peerRow + 4);
  project.pump.Drain();
  double ours = 0, peer = 0;
  QImage drawn, peerDrawn;
  for (auto _ : state) {
    ours += Paint(*view, &drawn);
    peer += Paint(*tree->viewport(), &peerDrawn);
  }
  // Checks the images of the last round, after the loop, so the pixel scan is in no timing.
  if (!LastRowDrawn(drawn, shown) || !LastRowDrawn(peerDrawn, shown)) state.SkipWithError("rows not drawn");
  Report(state, ours, peer);
  state.counters["rows_in_view"] = shown;
}
BENCHMARK(BM_Repaint40VisibleRowsAgainstQTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
