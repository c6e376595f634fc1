// The Media Browser over the application as the program starts it, with a
// project that already holds media: "Hide Media in Project" follows the
// project's files as the application announces them, also in a panel
// opened after they were announced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Source/UI/MediaBrowser/MediaBrowserTabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "base/UiQueue.h"
#include "capture/ctrl/ImporterMediaInfoReadyMessage.h"
#include "model/CClipBin.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;

// The media bin of the test: it takes QuickTime movies.
struct Movies : shotlisttest::FakeMedia {
  bool IsSupportedMediaFile(const std::u16string& path) override {
    return path.size() > 4 && path.compare(path.size() - 4, 4, u".mov") == 0;
  }
};

struct ProjectMedia : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("browse-project");
  fs::path card = fs::path(testkit::TempPath("browse-project-card"));
  std::unique_ptr<App> app;
  shotlisttest::FakePanel panel;
  Movies media;

  void SetUp() override {
    fs::remove_all(base);
    fs::remove_all(card);
    fs::create_directories(base);
    fs::create_directories(card);
    // No importer plug-ins: the media bin's answers are the test's.
    fs::create_directories(home.prefs + "/plugins");
    setenv("KELVRA_PLUGINS_DIR", (home.prefs + "/plugins").c_str(), 1);
    setenv("KELVRA_CACHE_DIR", testkit::TempPath("browse-project-cache").c_str(), 1);
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    {
      yului::harness::DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = yulcore::ToUTF16(base);
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day1/Day1.kvproj")));
    app->SetClipMediaAccess(&media);
    app->SetClipListPanel(&panel);
    app->AnalyzeImportedFiles = 0u;
  }
  void TearDown() override {
    app->SetClipListPanel(nullptr);
    app->SetClipMediaAccess(nullptr);
    app->Terminate();
  }

  // A file of the card the media bin reads as one second of PAL.
  std::string Clip(const char* name) {
    const std::string path = (card / name).string();
    std::ofstream(path) << "x";
    qd::ctrl::MediaInfo info{};
    info.duration = 254016000000;
    info.frameDuration = 254016000000 / 25;
    info.width = 720;
    info.height = 576;
    media.infos[yulcore::ToUTF16(path)] = info;
    return path;
  }
  // The names the browser lists once it has settled (10 seconds at most:
  // the providers answer from the work queue's threads).
  std::vector<std::string> Listed(MediaBrowser::MediaBrowserListView& list, std::size_t expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto names = [&] {
      std::vector<std::string> found;
      for (const auto& row : list.GetRows())
        found.push_back(fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*row)).filename().string());
      return found;
    };
    while (std::chrono::steady_clock::now() < end &&
           (list.IsWaiting() || list.GetRows().size() != expected || list.AwaitedThumbnails() != 0)) {
      pump.Drain();
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
    }
    pump.Drain();
    return names();
  }
};

TEST_F(ProjectMedia, APanelOpenedOverAProjectWithMediaHidesThemAtOnceAndFollowsImports) {
  const std::string first = Clip("a.mov");
  Clip("b.mov");
  const std::string third = Clip("c.mov");
  // In the project before any browser is open: the announcement of its
  // files went to no panel.
  ASSERT_EQ(app->ImportClips({yulcore::filesupport::File(yulcore::ToUTF16(first))}, -1), 0);
  ASSERT_EQ(panel.rows.size(), 1u);
  app->MediaBrowserProjectFilter = 1u;

  yulworkspace::workspace::Workspace& ws = *app->GetWorkspace();
  auto* browser = dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId));
  ASSERT_NE(browser, nullptr);
  auto list = browser->GetView()->GetListView();
  ASSERT_EQ(list->GetProjectFilterBox()->GetValue(), 1);
  list->ShowPath(card.string(), true, true);
  EXPECT_EQ(Listed(*list, 2), (std::vector<std::string>{"b.mov", "c.mov"}));

  // An import while the panel is open: the application's announcement
  // hides the new file too.
  ASSERT_EQ(app->ImportClips({yulcore::filesupport::File(yulcore::ToUTF16(third))}, -1), 0);
  EXPECT_EQ(Listed(*list, 1), std::vector<std::string>{"b.mov"});
  browser->GetFrame()->RemoveTab(browser);
}

// A file double-clicked in the browser (its preview the current clip) and
// then imported: the media bin's answers about the file, which arrive after
// the import, reach the project's clip too, so that its row is whole
// (duration, recording date, playable) as after an import without a preview.
TEST_F(ProjectMedia, AClipImportedWhileItsPreviewIsCurrentTakesTheMediaBinsAnswers) {
  const std::string file = Clip("take.mov");
  const std::u16string path = yulcore::ToUTF16(file);
  qd::ctrl::MediaInfo info = media.infos[path];
  info.creationTime = 1241395200;  // 2009-05-04
  info.importerTime = std::int64_t{(10 * 60 + 20) * 60 + 30} * 254016000000;
  media.infos[path] = info;
  media.opened.push_back(path);

  ASSERT_TRUE(app->PreviewMediaFile(path));
  const CClipInfoPtr preview = app->GetPreviewClip();
  ASSERT_TRUE(preview);
  // The media bin opened the file for the preview and said so.
  app->OnImporterStatus(path, 1, info);
  ASSERT_EQ(preview->GetMediaProbeState(), 1);

  ASSERT_EQ(app->ImportClips({yulcore::filesupport::File(path)}, -1), 0);
  const CClipInfoPtr clip = app->GetProjectBin()->GetClipAt(app->FindClipIndexByMediaPath(path));
  ASSERT_TRUE(clip);
  ASSERT_NE(clip, preview);
  // The import's own read of the file's information, and the importer's
  // word once its sound is conformed.
  app->HandleMessage(KWB::ImmutableString(), trovan::ImporterMediaInfoReadyMessage(path, info));
  app->OnImporterStatus(path, 1, info);

  EXPECT_EQ(clip->GetDuration(), info.duration);
  EXPECT_EQ(clip->GetMediaProbeState(), 1);
  EXPECT_TRUE(clip->CanPlay(false));
  EXPECT_EQ(clip->GetTake(), 1);
  const XMP_DateTime recorded = clip->GetCreationTime();
  EXPECT_EQ(recorded.year, 2009);
  EXPECT_EQ(recorded.month, 5);
  EXPECT_EQ(recorded.day, 4);
  EXPECT_EQ(recorded.hour, 10);
  EXPECT_EQ(recorded.minute, 20);
  EXPECT_EQ(recorded.second, 30);
  // The preview keeps what it had.
  EXPECT_EQ(preview->GetDuration(), info.duration);
}

}  // namespace
}  // namespace kelvra::ui
