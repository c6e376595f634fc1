// What follows the source shown and the files on disk: the application's
// frame rate as the live stream and the played clip report theirs, and the
// clips' status, editable state and XMP when the program comes to the front.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <filesystem>
#include <fstream>

#include "ShotListTestSupport.h"
#include "model/ClipStatus.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using shotlisttest::ShotListApp;

constexpr std::int64_t kNTSC = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
constexpr std::int64_t kPAL = yulmediatypes::kTicksPerSecond / 25;
constexpr std::int64_t kFilm = yulmediatypes::kTicksPerSecond / 24;

struct Rates : TimecodeUIListener {
  int heard = 0;
  void FrameRateChanged(App*) override { ++heard; }
};

struct SourceFollowing : ::testing::Test {
  yului::harness::UiPump pump;
  ShotListApp shots;
  App& app = *shots.app;
  Rates rates;

  void SetUp() override { app.AddTimecodeUIListener(&rates); }
  void TearDown() override { app.RemoveTimecodeUIListener(&rates); }
  void IdlePass() {
    pump.Advance(40);
    app.RunIdlePass();
  }
};

TEST_F(SourceFollowing, TheAppRateIsTheShownSourcesAndTheDisplaysHearAtTheIdlePass) {
  EXPECT_EQ(app.liveFrameDuration, 0) << "none known yet";

  // Each step: the source shown, what is reported, and the three durations
  // after it (0: FrameDuration2 not set yet).
  const struct {
    const char* name;
    bool playerShown;
    bool live;  // a live report, else the played clip's
    std::int64_t reported;
    std::int64_t live_, player, app;
  } steps[] = {
      {"a live report without a rate, none known: NTSC", true, true, yulmediatypes::kTime_Invalid, kNTSC, 0,
       0},
      {"live while the player is shown: stored only", true, true, kPAL, kPAL, 0, 0},
      {"a live report without a rate keeps the known one", true, true, yulmediatypes::kTime_Invalid, kPAL, 0,
       0},
      {"the played clip's rate while the player is shown", true, false, kFilm, kPAL, kFilm, kFilm},
      {"the same rate again changes nothing", true, false, kFilm, kPAL, kFilm, kFilm},
      {"a clip's rate while the live device is shown: stored only", false, false, kPAL, kPAL, kPAL, kFilm},
      {"a rate of nothing is no rate", false, false, 0, kPAL, kPAL, kFilm},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    shots.media.playerActive = step.playerShown;
    if (step.live)
      app.SetLiveFrameDuration(step.reported);
    else
      app.SetAppFrameRate(step.reported);
    EXPECT_EQ(app.liveFrameDuration, step.live_);
    EXPECT_EQ(app.playerFrameDuration, step.player);
    if (step.app != 0) {
      EXPECT_EQ(static_cast<std::int64_t>(app.FrameDuration2.Get()), step.app);
      EXPECT_EQ(app.GetAppFrameDuration(), step.app);
    }
  }
  EXPECT_EQ(rates.heard, 0) << "the displays hear of the rate at the idle pass only";
  IdlePass();
  EXPECT_EQ(rates.heard, 1) << "once for each time the rate was applied";

  // Applying always sets FrameDuration2 and tells the displays, the same
  // rate included.
  app.ApplyAppFrameDuration(kFilm);
  IdlePass();
  EXPECT_EQ(rates.heard, 2);
  EXPECT_EQ(static_cast<std::int64_t>(app.FrameDuration2.Get()), kFilm);
}

// A clip's stored packet row as the project cache leaves it: the media
// file's modification time at the store.
void StoreStamp(const CClipInfoPtr& clip) {
  tagvault::xmpBlobsTblStruct row = clip->GetXMPRecord();
  boost::posix_time::ptime modified;
  clip->GetMediaFileModifiedTime(modified);
  row.modified = boost::posix_time::to_iso_string(modified);
  row.xmp_blob = "<x:xmpmeta/>";
  clip->SetXMPRecord(row);
}

TEST_F(SourceFollowing, ActivationFollowsTheFilesAndReReadsOnlyChangedMedia) {
  for (const char* tool : {"ffmpeg", "exiftool"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const CClipInfoPtr gone = shots.AddClip(u"Gone.avi", Online, nullptr, 1, true);
  const CClipInfoPtr back = shots.AddClip(u"Back.avi", OfflineAnalyzed);
  const CClipInfoPtr placeholder = shots.AddClip(u"Plan", Placeholder);
  const CClipInfoPtr recording = shots.AddClip(u"Rolling.avi", Recording);
  // Three clips on real files whose scene exiftool writes: the first
  // after its store, the second before it, the third (the one playing)
  // after its store.
  std::vector<CClipInfoPtr> movies;
  for (const char* name : {"Changed", "Unchanged", "Playing"}) {
    const std::string path = shots.folder + "/Clips/" + name + ".mov";
    ASSERT_TRUE(
        testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 0.2 "
                            "-pix_fmt yuv420p -c:v mpeg4 -f mov " +
                            testkit::Quote(path)));
    movies.push_back(shots.AddClip(yulcore::ToUTF16(std::string(name) + ".mov"), Online));
    movies.back()->UpdateFileSize(false);
  }
  const auto writeShotName = [&](const CClipInfoPtr& clip) {
    ASSERT_TRUE(testkit::RunCommand("exiftool -q -overwrite_original '-XMP-xmpDM:Scene=12' " +
                                    testkit::Quote(yulcore::ToUTF8(clip->GetMediaFilePath()))));
    // A second later than any store of this case.
    std::filesystem::last_write_time(yulcore::ToUTF8(clip->GetMediaFilePath()),
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(2));
  };
  writeShotName(movies[1]);
  for (const CClipInfoPtr& clip : movies) StoreStamp(clip);
  writeShotName(movies[0]);
  writeShotName(movies[2]);
  std::filesystem::remove(yulcore::ToUTF8(gone->GetMediaFilePath()));
  std::ofstream(yulcore::ToUTF8(back->GetMediaFilePath())) << "media";
  back->SetFileSize(5);
  app.InjectMetadata = 1u;
  // The media's values win over the project's.
  app.MetadataMergePrecedence = 1u;

  // Nothing while no project is open.
  app.SetProjectOpen(false);
  app.RefreshClipsOnActivation();
  EXPECT_EQ(gone->GetStatus(), Online);
  EXPECT_EQ(movies[0]->GetScene(), u"");

  app.SetProjectOpen(true);
  app.SetSelectedClip(movies[2], 1);
  shots.media.playerActive = true;
  shots.media.loaded = movies[2]->GetMediaFilePath();
  EXPECT_TRUE(movies[0]->MediaChangedSinceStored());
  EXPECT_FALSE(movies[1]->MediaChangedSinceStored());
  app.RefreshClipsOnActivation();
  EXPECT_EQ(gone->GetStatus(), Offline);
  EXPECT_EQ(gone->GetEditable(), static_cast<std::uint32_t>(kEditableOffline));
  EXPECT_EQ(back->GetStatus(), OnlineAnalyzed);
  EXPECT_EQ(back->GetEditable(), static_cast<std::uint32_t>(kEditable));
  EXPECT_EQ(placeholder->GetStatus(), Placeholder);
  EXPECT_EQ(recording->GetStatus(), Recording);
  EXPECT_EQ(movies[0]->GetScene(), u"12") << "its media changed after the store";
  EXPECT_EQ(movies[1]->GetScene(), u"") << "stored after the file changed: not read again";
  EXPECT_EQ(movies[2]->GetScene(), u"") << "the clip in the player is left alone";

  // Without metadata going into the media, nothing is read.
  app.InjectMetadata = 0u;
  shots.media.loaded.clear();
  app.RefreshClipsOnActivation();
  EXPECT_EQ(movies[2]->GetScene(), u"");
}

}  // namespace
}  // namespace kelvra::ui
