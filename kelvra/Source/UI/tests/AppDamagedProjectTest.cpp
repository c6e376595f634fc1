// Opening a project file that a pulled card or a crash left damaged: broken
// indexes are rebuilt and the user is told; damaged rows refuse the open, the
// user is told, and the file stays as it was. Takes whose recording ended
// with the program (a crash, a kill, the power) take their length and size
// from what their file holds and go online, or offline when the file is
// gone; the user is told which, and nothing is deleted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "base/Clock.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using testkit::Sql;
using testsupport::AppHome;
using testsupport::FakeServices;
using yului::harness::DialogScript;

std::u16string U16(const std::string& text) { return yulcore::ToUTF16(text); }

struct AppDamagedProject : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::unique_ptr<App> app;
  std::string base = testsupport::CasePath("shoots");
  testsupport::StatusTexts status;

  void SetUp() override {
    std::filesystem::create_directories(base);
    // No camera plug-ins; the program's importers, as installed, open the
    // recovered takes.
    testsupport::InstallImporters(home.prefs + "/plugins");
    setenv("KELVRA_PLUGINS_DIR", (home.prefs + "/plugins").c_str(), 1);
    auto fake = std::make_unique<FakeServices>(home.package);
    FakeServices* services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = U16(base);
    app->AddUserNotificationsUIListener(&status);
  }
  void TearDown() override {
    app->RemoveUserNotificationsUIListener(&status);
    app->Terminate();
  }
  // The clock runs while the cache's worker is busy, as it would for the
  // program: the media layer's write of the packet it read from a take (its
  // ids filled in) and the take's own metadata save can meet at the file's
  // lock, and the save that finds it held tries again on the process clock.
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      if (ProjectCache* cache = ProjectCache::Get())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      app->RunPending();
    }
  }
  std::size_t ClipCount() {
    std::size_t count = 0;
    for (std::size_t b = 0; b < app->GetBinCount(); ++b) count += app->GetBinAt(b)->GetClipCount();
    return count;
  }
  // A closed project of two clips.
  std::string MakeProject(const std::string& name) {
    const std::string path = base + "/" + name + "/" + name + ".kvproj";
    EXPECT_TRUE(app->CreateProject(U16(path)));
    for (int n = 0; n < 2; ++n) {
      CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 4096);
      clip->SetStatus(1, false);
      clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
      clip->CommitChanges(false);
      EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    }
    Settle();
    EXPECT_TRUE(app->CreateProject(U16(base + "/Other" + name + "/Other" + name + ".kvproj")));
    Settle();
    // Closed, the file holds everything itself: no log beside it to replay.
    EXPECT_EQ(Sql(path, "PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM m_clips;"), "2");
    return path;
  }
  // A take as Record leaves it in the project bin when it starts.
  CClipInfoPtr AddRecordingTake(int n) {
    CClipInfoPtr clip = projecttest::FullClip(nullptr, n, 1024);
    clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
    clip->SetStatus(Recording, false);
    clip->SetDuration(0);
    clip->SetFileSize(0);
    clip->CommitChanges(false);
    EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    return clip;
  }
  CClipInfoPtr ClipNamed(const std::u16string& name) {
    for (std::size_t b = 0; b < app->GetBinCount(); ++b)
      for (std::int32_t i = 0; i < app->GetBinAt(b)->GetClipCount(); ++i)
        if (app->GetBinAt(b)->GetClipAt(i)->GetClipName() == name) return app->GetBinAt(b)->GetClipAt(i);
    return nullptr;
  }
};

TEST_F(AppDamagedProject, ABrokenIndexIsRebuiltAndTheUserIsTold) {
  const std::string path = MakeProject("Day1");
  ASSERT_TRUE(testkit::BreakSqliteRootPage(path, "sqlite_autoindex_m_clips_1"));
  ASSERT_NE(Sql(path, "PRAGMA integrity_check;"), "ok");

  EXPECT_TRUE(app->OpenProject(U16(path)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 2u);
  EXPECT_TRUE(status.WaitFor(pump, u"was damaged: its indexes were rebuilt from its clips."));
  app->CreateProject(U16(base + "/Day2/Day2.kvproj"));
  Settle();
  EXPECT_EQ(Sql(path, "PRAGMA integrity_check; SELECT count(*) FROM m_clips;"), "ok\n2");
}

TEST_F(AppDamagedProject, DamagedRowsAreRefusedTheUserIsToldAndTheFileStaysAsItWas) {
  const std::string path = MakeProject("Day1");
  ASSERT_TRUE(testkit::BreakSqliteRootPage(path, "m_clips"));
  const std::string before = testkit::ReadFile(path);

  EXPECT_FALSE(app->OpenProject(U16(path)));
  Settle();
  EXPECT_FALSE(app->IsProjectOpen());
  EXPECT_EQ(ClipCount(), 0u);
  EXPECT_TRUE(status.WaitFor(pump, u"is damaged and was not opened. The file was left as it was."));
  app->CreateProject(U16(base + "/Day2/Day2.kvproj"));
  Settle();
  EXPECT_EQ(testkit::ReadFile(path), before);
}

constexpr const char* kTakeFile = "KELVRA_KILLED_TAKE";
constexpr const char* kTakeSource = "KELVRA_KILLED_TAKE_SOURCE";
constexpr std::int64_t kPalTicks = 10160640000;  // one PAL frame

// Three seconds of PAL DV with a tone, as a camera sends it.
std::string PalDv() {
  return testkit::SharedFile("recovered-takes-pal.dv", [](const std::string& path) {
    return testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000 -ac 2 -t 3 -target pal-dv -c:v dvvideo -c:a pcm_s16le -f dv "
        "'" +
        path + "'");
  });
}

// Run only by the test below: records a DV take as the recorder does, in real
// time on the process clock, until it is killed, telling its parent after
// every picture how many it wrote.
TEST(AppDamagedProjectChild, DISABLED_RecordsUntilKilled) {
  const char* file = std::getenv(kTakeFile);
  const char* source = std::getenv(kTakeSource);
  if (file == nullptr || source == nullptr)
    GTEST_SKIP() << "run by AKilledTakeComesBackOnlineWithItsLengthAndAMissingOneOffline";
  const std::vector<std::uint8_t> tape = testkit::ReadBytes(source);
  ASSERT_GE(tape.size(), 144000u);
  writertest::RecordingCallback callback;
  callback.nextName = U16(file);
  qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
  writer.SetCallback(&callback);
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  for (std::size_t i = 0, pictures = 0;; ++i) {
    const std::uint8_t* frame = tape.data() + (i % (tape.size() / 144000)) * 144000;
    if (writer.WriteSample(frame, 144000, 0, false) < 0) break;
    clock.Advance(40000);
    std::printf("pictures %zu\n", ++pictures);
    std::fflush(stdout);
  }
}

// Records into `path` in a child process and kills it past `pictures`.
void RecordAndKill(const std::string& path, std::size_t pictures) {
  std::size_t written = 0;
  EXPECT_TRUE(testkit::RunChildUntilKilled("AppDamagedProjectChild.DISABLED_RecordsUntilKilled",
                                           {{kTakeFile, path}, {kTakeSource, PalDv()}},
                                           [&](const std::string& line) {
                                             std::sscanf(line.c_str(), "pictures %zu", &written);
                                             return written >= pictures;
                                           }))
      << "the child ended by itself after " << written << " pictures";
}

int ProbedPictures(const std::string& path) {
  return std::atoi(testkit::RunTool("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                    "stream=nb_read_packets -of csv=p=0 " +
                                    testkit::Quote(path))
                       .c_str());
}

TEST_F(AppDamagedProject, AKilledTakeComesBackOnlineWithItsLengthAndAMissingOneOffline) {
  if (!testkit::HaveTool("ffmpeg") || !testkit::HaveTool("ffprobe") || !testkit::HaveTool("sqlite3"))
    GTEST_SKIP() << "ffmpeg, ffprobe or sqlite3 missing";
  ASSERT_FALSE(PalDv().empty());
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  AddRecordingTake(0);
  AddRecordingTake(1);
  Settle();
  const std::string folder = yulcore::ToUTF8(app->GetProjectBin()->GetClipsFolderPath());
  const std::string take = folder + "/Shot 0.avi";
  std::filesystem::create_directories(folder);
  // The program dies 2.4 s into the take; "Shot 1" never reached the disk.
  RecordAndKill(take, 60);
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  const std::string query = "SELECT clipname, status, duration, filesize FROM m_clips ORDER BY clipname;";
  ASSERT_EQ(Sql(day1, query), "Shot 0|2|0|0\nShot 1|2|0|0");
  const std::string before = testkit::ReadFile(take);
  const int pictures = ProbedPictures(take);
  ASSERT_GE(pictures, 50) << "pictures up to the writer's last refresh";

  {
    DialogScript script;
    script.Answer("LocateClipDialog", [&](yului::ui::OS_Dialog& dialog) {
      yului::harness::UiDriver(pump, &dialog).Click("ID_BTN_OFFLINE");
    });
    ASSERT_TRUE(app->OpenProject(U16(day1)));
    Settle();
    EXPECT_EQ(script.Remaining(), 0u);
  }
  const CClipInfoPtr online = ClipNamed(u"Shot 0");
  const CClipInfoPtr offline = ClipNamed(u"Shot 1");
  ASSERT_TRUE(online && offline);
  EXPECT_EQ(online->GetStatus(), Online);
  EXPECT_EQ(online->GetDuration(), pictures * kPalTicks);
  EXPECT_EQ(online->GetFileSize(), std::filesystem::file_size(take));
  EXPECT_EQ(offline->GetStatus(), Offline);
  EXPECT_TRUE(status.WaitFor(pump, u"Recovered after the program ended while recording: Shot 0."));
  EXPECT_TRUE(status.Seen(u"their files missing (offline): Shot 1."));

  // In the project file at once, and nothing deleted: the take still plays
  // its pictures (its metadata went into it as into any finished take).
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day3/Day3.kvproj")));
  Settle();
  EXPECT_EQ(Sql(day1, query), "Shot 0|3|" + std::to_string(pictures * kPalTicks) + "|" +
                                  std::to_string(std::filesystem::file_size(take)) + "\nShot 1|5|0|0");
  EXPECT_EQ(ProbedPictures(take), pictures);
  EXPECT_EQ(testkit::ReadFile(take).size(), before.size());
}

}  // namespace
}  // namespace kelvra::ui
