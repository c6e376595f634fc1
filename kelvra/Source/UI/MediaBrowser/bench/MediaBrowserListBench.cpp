// The Media Browser's content list filled with a 5,000-file folder's
// content, as its provider's answer reaches the UI thread, against Qt's
// QTreeWidget given the same texts and sorted by the same column; and a
// refresh of that folder with nothing changed, against the first fill.
// Counter "ratio": the list's time over its peer's; "refresh_over_fill":
// the refresh's time over the first fill's. Each is the median of its
// per-iteration figures, so that one iteration slowed by the machine's
// other work moves neither.
#include <benchmark/benchmark.h>

#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/UI/MediaBrowser/MediaBrowserListView.h"
#include "base/UiQueue.h"
#include "browsefeed/Messages.h"
#include "browsefeed/ProviderHost.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"

namespace {

constexpr int kFiles = 5000;
using Clock = std::chrono::steady_clock;

// The folder the list shows (empty: only its provider matters) and the
// content of 5,000 clips, every column a text.
struct Folder {
  Folder() {
    yului::harness::EnsureTestApplication();
    QBF::ProviderHost::Initialize();
    path = (std::filesystem::path(kelvra::testkit::TempDir()) / "bench-browse").string();
    std::filesystem::create_directories(path);
    provider = MediaBrowser::ChooseProvider(nullptr, path);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "A" + std::to_string(100000 + (i * 7919) % kFiles) + "_C001.MOV";
      QBF::ContentRow row;
      for (const std::string& field : provider->GetDefaultFieldList()) row[field] = field + " " + name;
      row[QBF::kNameField] = name;
      row[QBF::kPathField] = path + "/" + name;
      content[name] = std::move(row);
    }
  }
  std::string path;
  QBF::ProviderWrapper* provider = nullptr;
  QBF::ProviderContent content;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// Seconds for one fill of the list, and for the refresh after it.
std::pair<double, double> FillList(const Folder& folder) {
  yului::harness::UiPump pump;
  MediaBrowser::DirectoryProviderList providers;
  boost::intrusive_ptr<MediaBrowser::MediaBrowserListView> list(
      new MediaBrowser::MediaBrowserListView(&providers));
  list->Build();
  list->UI_SetLocalRectF({0, 0, 800, 600});
  std::pair<double, double> seconds;
  for (double* spent : {&seconds.first, &seconds.second}) {
    list->ShowPath(folder.path, true, true);
    const QBF::GetContentMessage answer(folder.content, folder.path, {QBF::kNameField}, 0);
    const auto start = Clock::now();
    list->HandleMessage(list->GetStation(), answer);
    *spent = std::chrono::duration<double>(Clock::now() - start).count();
    // The thumbnails asked for come back before the refresh, as they would
    // long before a folder changes under a crew's eyes.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (list->AwaitedThumbnails() != 0 && Clock::now() < end) {
      pump.Drain();
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(5));
    }
  }
  if (list->GetRows().size() != static_cast<std::size_t>(kFiles)) std::abort();
  return seconds;
}

double FillTreeWidget(const Folder& folder) {
  const std::vector<std::string> fields = folder.provider->GetDefaultFieldList();
  QTreeWidget tree;
  tree.resize(800, 600);
  tree.setColumnCount(static_cast<int>(fields.size()));
  const auto start = Clock::now();
  QList<QTreeWidgetItem*> items;
  for (const auto& [key, row] : folder.content) {
    auto* item = new QTreeWidgetItem;
    for (std::size_t c = 0; c < fields.size(); ++c)
      item->setText(static_cast<int>(c), QString::fromStdString(*row.at(fields[c]).Text()));
    items.push_back(item);
  }
  tree.addTopLevelItems(items);
  tree.sortItems(0, Qt::AscendingOrder);
  tree.setCurrentItem(tree.topLevelItem(0));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_FillAgainstQTreeWidget(benchmark::State& state) {
  const Folder& folder = TheFolder();
  std::vector<double> ours, peer, ratio, refreshOverFill;
  for (auto _ : state) {
    const auto [fill, again] = FillList(folder);
    const double tree = FillTreeWidget(folder);
    ours.push_back(fill);
    peer.push_back(tree);
    ratio.push_back(fill / tree);
    refreshOverFill.push_back(again / fill);
  }
  state.counters["list_ms"] = 1000 * Median(ours);
  state.counters["qtreewidget_ms"] = 1000 * Median(peer);
  state.counters["ratio"] = Median(ratio);
  state.counters["refresh_over_fill"] = Median(refreshOverFill);
}
BENCHMARK(BM_FillAgainstQTreeWidget)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
