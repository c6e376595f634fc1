#pragma once

// The application as the program starts it (its workspace, its message
// boxes) with a project file of its own and the Project panel open, for
// tests that judge the project file with the sqlite3 shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "Tracebook/Tracebook.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui::projectpaneltest {

namespace fs = std::filesystem;
using testkit::Quote;
using yului::harness::DialogScript;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// The media bin takes DV in AVI and QuickTime; each file one second long.
struct CardMedia : shotlisttest::FakeMedia {
  bool IsSupportedMediaFile(const std::u16string& path) override {
    const std::string p = yulcore::ToUTF8(path);
    const std::string ext = p.substr(p.find_last_of('.') + 1);
    return ext == "avi" || ext == "mov";
  }
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) override {
    if (!IsSupportedMediaFile(path) || !fs::exists(yulcore::ToUTF8(path)))
      return FakeMedia::GetMediaInfo(path, info);
    *info = qd::ctrl::MediaInfo{};
    info->duration = kSecond;
    info->frameDuration = kSecond / 25;
    info->width = 720;
    info->height = 576;
    return 0;
  }
};

// The application as the program starts it (its workspace, its message
// boxes), with no importer plug-ins: the media bin's answers are the test's.
struct ProjectPanelApp : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("panel-drops");
  std::string cache = testkit::TempPath("panel-drops-cache");
  std::string card = base + "/card";
  std::string project = base + "/Day1/Day1.kvproj";
  std::unique_ptr<App> app;
  CardMedia media;
  ClipList_TabPanel* panel = nullptr;

  void SetUp() override {
    for (const char* tool : {"ffmpeg", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
    fs::remove_all(base);
    fs::remove_all(cache);
    fs::create_directories(card);
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    fs::create_directories(home.prefs + "/plugins");
    setenv("KELVRA_PLUGINS_DIR", (home.prefs + "/plugins").c_str(), 1);
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = yulcore::ToUTF16(base);
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(project)));
    app->SetClipMediaAccess(&media);
    app->AnalyzeImportedFiles = 0u;
    app->SetUsageLogHandle(UTOpenLog("Kelvra"));
    panel = dynamic_cast<ClipList_TabPanel*>(app->GetWorkspace()->CreateTab(ClipList_TabPanel::kTabType));
    pump.Drain();
    ASSERT_NE(panel, nullptr);
  }
  void TearDown() override {
    app->SetClipMediaAccess(nullptr);
    app->Terminate();
    // The program's key map stays with the process: the cases after this
    // one start without it.
    zul::uisupport::KeyCommandManager::Get().RemoveAllKeyMappings();
  }
  // A clip of the card made by ffmpeg: "avi" DV or "mov".
  std::string Make(const std::string& name) {
    const std::string path = card + "/" + name;
    const bool dv = name.ends_with(".avi");
    EXPECT_TRUE(testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 " +
        std::string(dv ? "-target pal-dv -c:v dvvideo -f avi " : "-pix_fmt yuv420p -c:v mpeg4 -f mov ") +
        Quote(path)));
    return path;
  }
  CClipInfoPtr NewPlaceholder(const std::u16string& name) {
    UndoRedoMgr::Get()->BeginUndoGroup(u"Placeholder");
    CClipInfoPtr shot = app->CreatePlaceholderClip(false, 1, nullptr, true, false);
    UndoRedoMgr::Get()->EndUndoGroup();
    if (shot) shot->SetClipName(name);
    return shot;
  }
  std::vector<std::u16string> RowNames() const {
    std::vector<std::u16string> names;
    for (std::int32_t i = 0; i < panel->CountRows(false); ++i)
      names.push_back(panel->ClipAt(i)->GetClipName());
    return names;
  }
  // Content points of the rows' widget: the middle of row n, or below the rows.
  QPointF OnRow(int n) const {
    return {60, panel->GetTree()->GetRowHeight() * (static_cast<float>(n) + 0.5f)};
  }
  QPointF BelowRows() const { return {60, panel->GetTree()->GetRowHeight() * 20}; }
  // What the project file holds once the modified clips are saved. The
  // clock moves while the worker is busy, as the program's does, so a save
  // that finds a clip's file held tries again on it instead of waiting for
  // good.
  std::string Stored(const std::string& sql) {
    app->SaveModifiedClips();
    for (int i = 0; i < 2; ++i) {
      if (ProjectCache* cache = ProjectCache::Get())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      app->RunPending();
    }
    return testkit::Sql(project, sql);
  }
  // How often the usage log has the event (its "category / action / label").
  int Count(const std::string& event) {
    const std::string log = testkit::ReadFile(cache + "/usage.jsonl");
    const std::size_t a = event.find(" / "), b = event.rfind(" / ");
    const std::string needle = "\"category\":\"" + event.substr(0, a) + "\",\"action\":\"" +
                               event.substr(a + 3, b - a - 3) + "\",\"label\":\"" + event.substr(b + 3) +
                               "\"";
    int n = 0;
    for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
    return n;
  }
};

}  // namespace kelvra::ui::projectpaneltest
