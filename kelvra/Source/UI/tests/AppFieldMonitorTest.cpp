// What the Field Monitor asks of the application: the monitored clip and
// clips by media path, the live source, the recorder's flagged-frames option
// and the HDV live-decoding settings, on services that answer as each test
// sets them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>

#include "AppTestSupport.h"
#include "framework/property/IPropertySet.h"
#include "model/ClipStatus.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

class MonitorServices : public testsupport::FakeServices {
 public:
  using FakeServices::FakeServices;
  bool liveItem = false;
  std::int32_t deviceKind = -1;
  std::vector<bool> flagged;
  std::vector<std::tuple<bool, bool, bool, bool>> decoding;
  std::vector<std::int32_t> inputs;
  bool HasLiveDeviceItem() override { return liveItem; }
  std::int32_t GetLiveDeviceKind() override { return deviceKind; }
  void SetRemoveFlaggedFrames(bool remove) override {
    FakeServices::SetRemoveFlaggedFrames(remove);
    flagged.push_back(remove);
  }
  void ApplyMPEGDecompressionSettings(bool half, bool skipB, bool skipP, bool firstOnly) override {
    FakeServices::ApplyMPEGDecompressionSettings(half, skipB, skipP, firstOnly);
    decoding.emplace_back(half, skipB, skipP, firstOnly);
  }
  std::vector<std::int64_t> seeks;
  void SeekPlayer(std::int64_t time) override {
    FakeServices::SeekPlayer(time);
    seeks.push_back(time);
  }
  void SelectInput(std::int32_t input) override {
    FakeServices::SelectInput(input);
    inputs.push_back(input);
  }
};

struct AppFieldMonitor : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  MonitorServices* services = nullptr;
  std::unique_ptr<App> app;

  void SetUp() override {
    appProps::CAppProps::Destroy();
    appProps::CAppProps::Get()->Load(yulcore::ToUTF16(home.prefs + "/none.xml").c_str());
    auto fake = std::make_unique<MonitorServices>(home.package);
    services = fake.get();
    app = std::make_unique<App>(std::move(fake));
    services->app = app.get();
    app->BindPreferences();
  }
  void TearDown() override {
    app->UnbindPreferences();
    app.reset();
    appProps::CAppProps::Destroy();
  }
  static CClipInfoPtr Clip(const std::u16string& folder, const std::u16string& file) {
    qd::property::IPropertySet* props = qd::property::CreatePropertySet();
    CClipInfoPtr clip(new CClipInfo(props, u"", u"{BIN}"));
    props->Release();
    clip->SetImportPath(folder);
    clip->SetFileName(file);
    return clip;
  }
};

TEST_F(AppFieldMonitor, ClipsAreFoundByMediaPathAndThePlayingOneIsMonitored) {
  CClipInfoPtr current = Clip(u"/media/day1", u"A001.avi");
  CClipInfoPtr known = Clip(u"/media/day1", u"A002.avi");
  services->clipsByPath[u"/media/day1/A002.avi"] = known;
  app->SetCurrentClip(current, false);
  EXPECT_EQ(app->FindClipByPath(u"/media/day1/A001.avi"), current);
  EXPECT_EQ(app->FindClipByPath(u"/media/day1/A002.avi"), known);
  EXPECT_EQ(app->FindClipByPath(u"/media/day1/A003.avi"), nullptr);
  EXPECT_EQ(app->FindClipByPath(u""), nullptr);

  EXPECT_EQ(app->GetMonitoredClip(), nullptr);
  // The player loads a clip: the monitor follows it.
  app->OnCurrentClipChanged(nullptr, u"/media/day1/A001.avi");
  EXPECT_EQ(app->GetPlayingClip(), current);
  EXPECT_EQ(app->GetMonitoredClip(), current);
  app->OnCurrentClipChanged(nullptr, u"");
  EXPECT_EQ(app->GetMonitoredClip(), nullptr);
}

TEST_F(AppFieldMonitor, TheCurrentClipIsReloadedAtItsPositionOnlyWhenThePlayerShowsIt) {
  CClipInfoPtr clip = Clip(u"/media/day1", u"A001.avi");
  clip->SetPosition(4004);
  app->SetCurrentClip(clip, false);
  const auto calls = [&] { return testsupport::CallsFrom(services->calls, "ReloadPlayerClip"); };
  services->playerActive = false;
  clip->SetStatus(Online, false);
  app->ReloadCurrentClip();
  EXPECT_TRUE(calls().empty());
  // Offline media is not loaded either.
  services->playerActive = true;
  clip->SetStatus(Offline, false);
  app->ReloadCurrentClip();
  EXPECT_TRUE(calls().empty());
  clip->SetStatus(Online, false);
  app->ReloadCurrentClip();
  EXPECT_EQ(calls(), (std::vector<std::string>{"ReloadPlayerClip", "SeekPlayer"}));
  app->SeekToClipPosition(nullptr);
  app->SeekToClipPosition(clip);
  EXPECT_EQ(services->seeks, (std::vector<std::int64_t>{4004, 4004}));
}

TEST_F(AppFieldMonitor, TheLiveSourceIsShownAndAMissingInputIsReported) {
  services->liveItem = false;
  EXPECT_EQ(app->ViewLiveSource(), static_cast<std::int32_t>(0x80004005));
  services->liveItem = true;
  EXPECT_EQ(app->ViewLiveSource(), 0);
  EXPECT_EQ(services->inputs, (std::vector<std::int32_t>{0, 0}));
}

TEST_F(AppFieldMonitor, FlaggedFramesAreRemovedOnlyByTheDeviceThatFlagsThem) {
  for (std::int32_t kind : {-1, 1, 2, 3, 4, 5}) {
    services->deviceKind = kind;
    app->SetRemoveFlaggedFrames(true);
    app->SetRemoveFlaggedFrames(false);
  }
  EXPECT_EQ(services->flagged, (std::vector<bool>{false, false, false, false, false, false, false, false,
                                                  true, false, false, false}));
}

TEST_F(AppFieldMonitor, HDVDecodingFollowsTheLiveMonitoringPreferences) {
  const struct {
    std::uint32_t resolution, frames;
    bool half, skipB, skipP;
  } cases[] = {
      {0, 0, false, false, false}, {1, 0, true, false, false},  {0, 1, false, true, false},
      {1, 2, true, true, true},    {2, 3, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " " << c.frames);
    app->MPEGDecompResolution = c.resolution;
    app->MPEGDecompFramesDisplayed = c.frames;
    services->decoding.clear();
    app->ApplyMPEGDecompressionSettings(true);
    ASSERT_EQ(services->decoding.size(), 1u);
    EXPECT_EQ(services->decoding[0], std::make_tuple(c.half, c.skipB, c.skipP, true));
  }
}

}  // namespace
}  // namespace kelvra::ui
