// What the Field Monitor asks of the application: the monitored clip and
// clips by media path, the live source, the recorder's flagged-frames option
// and the HDV live-decoding settings, on services that answer as each test
// sets them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

#include "AppTestSupport.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/FieldMonitor/ProductionTransportServices.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "base/UiQueue.h"
#include "capture/device/CapturePluginProtocol.h"
#include "com/Result.h"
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
  // The live device as its settings call answers: the choices it offers for
  // each group when asked, and to the apply (mask 127) the values it chose
  // (by group, then the external output and the time source) and its result.
  std::vector<std::uint32_t> offered[4];
  std::vector<trovan::device::DeviceSettings> sent;
  std::uint32_t sentMask = 0;
  std::uint32_t chosen[6] = {};
  std::int32_t deviceResult = 0;
  std::int32_t ApplyLiveDeviceSettings(std::uint32_t* mask,
                                       trovan::device::DeviceSettings* settings) override {
    FakeServices::ApplyLiveDeviceSettings(mask, settings);
    if ((*mask & trovan::device::kMaskApply) == 0) {
      for (int group = 0; group < 4; ++group)
        if (*mask & (trovan::device::kMaskGroup2 << group)) settings->groups[group].choices = offered[group];
      return 0;
    }
    sentMask = *mask;
    sent.push_back(*settings);
    for (int group = 0; group < 4; ++group) settings->groups[group].value = chosen[group];
    settings->value32 = chosen[4];
    settings->timeSource = chosen[5];
    return deviceResult;
  }
  // A device slow to answer: the conversation waits until the test lets it
  // run, as a worker thread would.
  bool slowDevice = false;
  int conversations = 0;
  std::function<void()> pending;
  void SynchronizeDeviceSettings(std::function<void(const LiveDeviceCall&)> calls,
                                 std::function<void()> done) override {
    ++conversations;
    if (!slowDevice) return FakeServices::SynchronizeDeviceSettings(std::move(calls), std::move(done));
    pending = [this, calls = std::move(calls), done = std::move(done)] {
      calls([this](std::uint32_t* mask, trovan::device::DeviceSettings* settings) {
        return ApplyLiveDeviceSettings(mask, settings);
      });
      done();
    };
  }
  std::vector<bool> preRollDisabled;
  void SetPreRollDisabled(bool disabled) override {
    FakeServices::SetPreRollDisabled(disabled);
    preRollDisabled.push_back(disabled);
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
  // The transport views ask the running program's services, which answer
  // through the application.
  ProductionTransportServices transport;
  EXPECT_EQ(transport.FindClipByPath(u"/media/day1/A001.avi"), current);
  EXPECT_EQ(transport.FindClipByPath(u"/media/day1/A002.avi"), known);
  EXPECT_EQ(transport.FindClipByPath(u"/media/day1/A003.avi"), nullptr);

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
  EXPECT_EQ(app->ViewLiveSource(), com::E_FAIL);
  services->liveItem = true;
  EXPECT_EQ(app->ViewLiveSource(), 0);
  EXPECT_EQ(services->inputs, (std::vector<std::int32_t>{0, 0}));
  // The transport controls' Stop in clip mode and their View Source button
  // reach the application through the running program's services.
  ProductionTransportServices transport;
  ASSERT_EQ(transport.GetApp(), app.get());
  transport.ViewLiveSource();
  EXPECT_EQ(services->inputs, (std::vector<std::int32_t>{0, 0, 0}));
}

// The status line as a test sees it: each text it shows, the line's 100 ms
// cycles run by hand. The render thread sleeps on the same clock (10 ms at a
// time), so a cycle is done when the status line's thread sleeps until the
// next one.
struct StatusLine : UserNotificationsUIListener {
  explicit StatusLine(yului::harness::UiPump& pump) : pump(pump) {
    CUserNotification::Destroy();
    receiver.Listeners().AddListener(this);
    EXPECT_EQ(CUserNotification::Get()->Start(&receiver), 0);
    EXPECT_TRUE(CycleDone());  // the status line's first cycle
  }
  ~StatusLine() override {
    receiver.Listeners().RemoveListener(this);
    CUserNotification::Destroy();
  }
  void UserNotificationChanged(UserNotificationReceiver* current) override {
    if (!current->Text().empty()) shown.push_back(current->Text());
  }
  // Up to `count` cycles, until something is shown (a message waits for the
  // one on screen to have had its time).
  void Cycles(int count) {
    for (int i = 0; i < count && shown.empty(); ++i) {
      pump.Clock().Advance(100'000);
      ASSERT_TRUE(CycleDone());
      base::UiQueue::Get().Drain();
      receiver.DeliverPending();
    }
  }
  bool CycleDone() { return pump.Clock().WaitForTimerDue(pump.Clock().Microseconds() + 100'000); }
  yului::harness::UiPump& pump;
  UserNotificationReceiver receiver;
  std::vector<std::u16string> shown;
};

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// A raw camera that starts takes the stored selection, each value only
// where the device offers it; what the device chose is stored back, and
// what it would not take is said once.
TEST_F(AppFieldMonitor, ARawCameraTakesTheStoredSettingsAndTheStoredOnesFollowTheDevice) {
  // Columns: video source, video input, video format, audio source,
  // external output, time code source.
  const struct {
    const char* what;
    std::int32_t kind;
    std::uint32_t stored[6];               // in the preferences
    std::vector<std::uint32_t> offers[4];  // the device's choices for each group
    std::uint32_t sent[6];                 // in the record applied
    std::uint32_t answer[6];               // what the device chose
    std::int32_t result;
    std::uint32_t after[6];   // in the preferences afterwards
    const char16_t* refused;  // named on the status line (none: nullptr)
  } cases[] = {
      {"a DV camera keeps its own",
       2,
       {kNone, kNone, 5, kNone, 1, kNone},
       {},
       {},
       {},
       0,
       {kNone, kNone, 5, kNone, 1, kNone},
       nullptr},
      {"first start: the device's own values",
       1,
       {kNone, kNone, kNone, kNone, 1, kNone},
       {{}, {}, {28}, {}},
       {kNone, kNone, kNone, kNone, 1, kNone},
       {kNone, kNone, 28, kNone, kNone, 1},
       com::E_FAIL,
       {kNone, kNone, 28, kNone, 1, 1},
       nullptr},
      {"the stored selection is taken",
       1,
       {3, 1, 27, 2, 0, 0},
       {{3}, {0, 1}, {27, 28}, {2}},
       {3, 1, 27, 2, 0, 0},
       {3, 1, 27, 2, 0, 0},
       0,
       {3, 1, 27, 2, 0, 0},
       nullptr},
      {"a damaged preferences file: nothing out of range is sent",
       1,
       {7, kNone, 4000000000u, 2, 7, 7},
       {{}, {}, {28}, {1, 2}},
       {kNone, kNone, kNone, 2, 1, 7},
       {kNone, kNone, 28, 2, 1, 1},
       0,
       {kNone, kNone, 28, 2, 1, 1},
       u"video source, video format"},
      {"a refusing device keeps its own",
       1,
       {4, kNone, 27, 9, 1, kNone},
       {{0, 4}, {}, {27, 28}, {0, 9}},
       {4, kNone, 27, 9, 1, kNone},
       {0, kNone, 28, 0, kNone, kNone},
       com::E_FAIL,
       {0, kNone, 28, 0, 1, 1},
       u"video source, video format, audio source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A status line of its own for each case: no message waits behind
    // another's time.
    StatusLine status(pump);
    services->deviceKind = c.kind;
    services->sent.clear();
    services->preRollDisabled.clear();
    app->VideoSource = c.stored[0];
    app->VideoInput = c.stored[1];
    app->VideoFormat = c.stored[2];
    app->AudioSource = c.stored[3];
    app->ExternalOutput = c.stored[4];
    app->TimeCodeSource = c.stored[5];
    for (int group = 0; group < 4; ++group) services->offered[group] = c.offers[group];
    std::copy(std::begin(c.answer), std::end(c.answer), services->chosen);
    services->deviceResult = c.result;

    const std::int32_t result = app->SynchronizeDeviceSettings();
    if (c.kind != 1) {
      EXPECT_EQ(result, com::E_FAIL);
      EXPECT_TRUE(services->sent.empty()) << "nothing is sent to another kind of camera";
      EXPECT_TRUE(services->preRollDisabled.empty());
    } else {
      EXPECT_EQ(result, c.result);
      ASSERT_EQ(services->sent.size(), 1u);
      EXPECT_EQ(services->sentMask, 127u);
      const trovan::device::DeviceSettings& sent = services->sent[0];
      const std::uint32_t values[6] = {sent.groups[0].value, sent.groups[1].value, sent.groups[2].value,
                                       sent.groups[3].value, sent.value32,         sent.timeSource};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], c.sent[i]) << "value sent " << i;
      EXPECT_EQ(services->preRollDisabled, std::vector<bool>{false}) << "the pre-roll follows the preference";
    }
    const std::uint32_t after[6] = {app->VideoSource.Get(),    app->VideoInput.Get(),
                                    app->VideoFormat.Get(),    app->AudioSource.Get(),
                                    app->ExternalOutput.Get(), app->TimeCodeSource.Get()};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], c.after[i]) << "stored " << i;
    if (c.refused != nullptr) {
      const std::u16string expected =
          std::u16string(u"The camera did not take the stored ") + c.refused + u" and keeps its own.";
      status.Cycles(200);
      EXPECT_EQ(status.shown, std::vector<std::u16string>{expected});
    }
  }
}

// A camera slow to answer does not hold the UI thread: the synchronisation
// returns at once, the status line says once that the camera does not
// answer, and its answer is stored when it comes.
TEST_F(AppFieldMonitor, ACameraSlowToAnswerItsSettingsIsReportedOnceAndNotWaitedFor) {
  StatusLine status(pump);
  services->deviceKind = 1;
  services->slowDevice = true;
  services->offered[2] = {28};
  const std::uint32_t answer[6] = {kNone, kNone, 28, kNone, 1, 1};
  std::copy(std::begin(answer), std::end(answer), services->chosen);
  app->VideoFormat = 28u;
  app->TimeCodeSource = kNone;

  constexpr auto kPending = static_cast<std::int32_t>(0x8000000A);
  EXPECT_EQ(app->SynchronizeDeviceSettings(), kPending);
  EXPECT_EQ(app->SynchronizeDeviceSettings(), kPending) << "a second start while the first runs";
  EXPECT_EQ(services->conversations, 1);
  EXPECT_TRUE(services->sent.empty());

  status.Cycles(30);
  EXPECT_TRUE(status.shown.empty()) << "nothing said before the time-out";
  pump.Clock().Advance(App::kDeviceAnswerMicroseconds);
  base::UiQueue::Get().Drain();
  status.Cycles(200);
  EXPECT_EQ(status.shown, std::vector<std::u16string>{
                              u"The camera does not answer; its stored settings are not applied yet."});
  status.shown.clear();
  status.Cycles(200);
  EXPECT_TRUE(status.shown.empty()) << "said once";

  // The answer comes late: stored all the same, and the next start talks
  // to the device again.
  ASSERT_TRUE(services->pending);
  services->pending();
  EXPECT_EQ(services->sent.size(), 1u);
  EXPECT_EQ(app->TimeCodeSource.Get(), 1u);
  EXPECT_EQ(services->preRollDisabled, std::vector<bool>{false});
  services->slowDevice = false;
  EXPECT_EQ(app->SynchronizeDeviceSettings(), 0);
  EXPECT_EQ(services->conversations, 2);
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
