// The Audio panel: what it joins and leaves, the mute button and command,
// the resets, the tooltip, the meters' picture against a model of the dB
// scale, and the synthetic camera's tone read on the meter against sox.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "Source/UI/LevelMeters/LevelMetersView.h"
#include "Source/UI/LevelMeters/LevelMeters_TabPanel.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_Window.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::ui::LevelMeters_TabPanel;
using kelvra::ui::LevelMetersView;
using Calls = std::vector<std::string>;

// The fake services log each call as text that ends in the request's number, so the expected log
// entries are put together from this string.
const std::string kRequest = std::to_string(LevelMetersView::kAudioPeaksRequest);

// Each test opens a real panel in its own window, with no workspace or frame and with fake
// services around it. The destructor closes the panel again, so a test that stops early at a
// failed assertion still takes it down while the services and preferences exist.
struct LevelMeters : testing::Test {
  LevelMeters() { yului::harness::EnsureTestApplication(); }
  ~LevelMeters() override { Close(); }

  // The panel is put in the window and sized before the window is shown, and the queued UI work is
  // run before the view and its meter are fetched. The default size is taller than wide, which
  // puts the button under the meter.
  void Open(float width = 80, float height = 614) {
    window.reset(new yului::ui::UI_Window(u"meters"));
    window->UI_SetLocalRectF({0, 0, width, height});
    panel.reset(new LevelMeters_TabPanel(nullptr, nullptr));
    window->ChildPushBack(panel);
    panel->UI_SetLocalRectF({0, 0, width, height});
    window->ShowWindow();
    pump.Drain();
    view = panel->GetView();
    ASSERT_NE(view, nullptr);
    meter = view->GetMeterView();
    ASSERT_NE(meter, nullptr);
  }
  // Runs twice when a test closes the panel itself, as the destructor calls it again; the null
  // panel makes the second run do nothing. The raw pointers are cleared first because they point
  // into the panel, and the panel leaves the window before its reference is dropped.
  void Close() {
    if (!panel) return;
    view = nullptr;
    meter = nullptr;
    window->ChildRemove(panel.get());
    panel.reset();
    window->CloseWindow();
    window.reset();
  }
  // Reads the stored preference rather than the view's own value, so a test sees what was really
  // written.
  std::uint32_t AutoMute() const {
    return fieldmonitortest::Read<std::uint32_t>(preferences.Application(), "AutoMute");
  }
  // Both channels show `level` and a latched clip mark.
  void Drive(float level = 1.2f) {
    // With the default, channel 0 gets 1.2, which is over the full scale of 1.0 and latches its
    // clip mark, while channel 1 gets 0.6. The assertions below make sure there is something to
    // clear, otherwise a reset that did nothing could pass.
    view->AudioLevels(nullptr, level, level / 2);
    ASSERT_GT(meter->GetLevel(view->GetMeterId(), 0), 0);
    ASSERT_TRUE(meter->IsClipped(view->GetMeterId(), 0));
  }
  // Levels, clip marks and the held peak of channel 0 must all be gone; a reset that only dropped
  // the bars would not count.
  bool Cleared() const {
    const std::uint32_t id = view->GetMeterId();
    return meter->GetLevel(id, 0) == 0 && meter->GetLevel(id, 1) == 0 && meter->GetPeak(id, 0) == 0 &&
           !meter->IsClipped(id, 0) && !meter->IsClipped(id, 1);
  }

  // Members are destroyed in reverse order, so the window and panel go before the services,
  // preferences and pump declared ahead of them.
  yului::harness::UiPump pump;
  fieldmonitortest::Preferences preferences;
  FakeTransportServices services;
  boost::intrusive_ptr<yului::ui::UI_Window> window;
  boost::intrusive_ptr<LevelMeters_TabPanel> panel;
  // Both point into the panel without owning anything, and hold only between Open and Close.
  LevelMetersView* view = nullptr;
  yului::controls::UI_LevelMeterView* meter = nullptr;
};

// The call and usage lists are compared whole, so an extra or repeated request fails the test just
// as a missing one does.
TEST_F(LevelMeters, ThePanelJoinsWhileItIsOpenAndLogsOpeningAndClosingOnce) {
  Open();
  EXPECT_EQ(panel->GetTabType(), "Kelvra_LevelMeters");
  EXPECT_EQ(panel->GetDisplayName(), u"Audio");
  EXPECT_EQ(services.calls, (Calls{"AddAudioAnalysisRequest " + kRequest}));
  EXPECT_EQ(services.audioListeners.size(), 1u);
  EXPECT_EQ(services.playerListeners.size(), 1u);
  EXPECT_EQ(services.shortcutListeners.size(), 1u);
  EXPECT_EQ(services.crossbarListeners.size(), 1u);
  EXPECT_EQ(services.attachments.size(), 1u);
  EXPECT_TRUE(services.projectListeners.empty());
  EXPECT_EQ(services.usage, (Calls{"Audio/Audio Panel/Audio Panel Opened"}));
  // One stereo meter on a -36 dB scale, the button beneath it.
  EXPECT_EQ(meter->GetMinDBValue(), LevelMetersView::kFloorDb);
  ASSERT_NE(view->GetMuteButton(), nullptr);
  EXPECT_TRUE(view->GetMuteButton()->UI_WantsKeyboardFocus());
  const yului::ui::RectF m = meter->UI_GetLocalRectF(true), b = view->GetMuteButton()->UI_GetLocalRectF(true);
  EXPECT_LE(m.y + m.height, b.y);
  EXPECT_EQ(b.width, 26);
  EXPECT_EQ(b.height, 22);
  // Wider than tall: the button moves to the left of the meter.
  panel->UI_SetLocalRectF({0, 0, 400, 60});
  const yului::ui::RectF m2 = meter->UI_GetLocalRectF(true),
                         b2 = view->GetMuteButton()->UI_GetLocalRectF(true);
  // The button stands 3 in from the left and the meter starts one unit after it: with the button
  // still 26 wide, that is 3 + 26 + 1 = 30.
  EXPECT_EQ(b2.x, 3);
  EXPECT_EQ(m2.x, b2.x + b2.width + 1);
  EXPECT_EQ(m2.y, 2);

  // The call log is emptied so that it holds only what closing adds. The usage log is kept, which
  // shows one opening followed by one closing.
  services.calls.clear();
  Close();
  EXPECT_EQ(services.calls, (Calls{"RemoveAudioAnalysisRequest " + kRequest}));
  EXPECT_TRUE(services.audioListeners.empty());
  EXPECT_TRUE(services.playerListeners.empty());
  EXPECT_TRUE(services.shortcutListeners.empty());
  EXPECT_TRUE(services.crossbarListeners.empty());
  EXPECT_TRUE(services.attachments.empty());
  EXPECT_EQ(services.usage,
            (Calls{"Audio/Audio Panel/Audio Panel Opened", "Audio/Audio Panel/Audio Panel Closed"}));
}

// The preference goes 1, 0, 1 by two clicks, then 0 by the command, then 1 by a write from
// outside. Button and command must flip the same stored value.
TEST_F(LevelMeters, MuteTogglesTheLivePassThroughFromTheButtonAndTheCommand) {
  Open();
  ASSERT_EQ(AutoMute(), 1u) << "the default mutes the live source";
  yului::harness::UiDriver driver(pump, window.get());
  driver.Click(view->GetMuteButton());
  EXPECT_EQ(AutoMute(), 0u);
  driver.Click(view->GetMuteButton());
  EXPECT_EQ(AutoMute(), 1u);
  EXPECT_TRUE(view->DoCommand(LevelMetersView::kCameraMute));
  EXPECT_EQ(AutoMute(), 0u);
  // A write by another view reaches the button's picture.
  fieldmonitortest::Write(preferences.Application(), "AutoMute", 1u);
  // The view did not make this write, so it can only have the new value by following the
  // preference.
  EXPECT_EQ(view->GetAutoMute(), 1u);
  // Four changes of the value, but three mute entries: the write from outside is not logged as a
  // use of this view. "Disabled" goes with the value 0 and "Enabled" with 1.
  EXPECT_EQ(services.usage,
            (Calls{"Audio/Audio Panel/Audio Panel Opened", "Audio/Level Meters/Mute Camera Disabled",
                   "Audio/Level Meters/Mute Camera Enabled", "Audio/Level Meters/Mute Camera Disabled"}));
  // Both commands are always enabled; others are not this view's.
  for (zul::uisupport::CommandID id : {LevelMetersView::kCameraMute, LevelMetersView::kClearClippingAlert}) {
    // Declared inside the loop so that each command starts from false; a true left by the first
    // could otherwise hide a second that sets nothing.
    bool enabled = false, checked = false;
    std::u16string text;
    EXPECT_TRUE(view->DoCommandEnablement(id, enabled, checked, text));
    EXPECT_TRUE(enabled);
  }
  bool enabled = false, checked = false;
  std::u16string text;
  EXPECT_FALSE(view->DoCommandEnablement(39001, enabled, checked, text));
  EXPECT_FALSE(view->DoCommand(39001));
}

// The name is put together from three choices: the mute state picks P_AudioMute_Lg or P_Audio_Lg,
// the flag 2 turns N into R, and icon type 1 adds _D. Muted with flag 2 and icon type 1 thus gives
// P_AudioMute_Lg_R_D.
TEST_F(LevelMeters, TheMutePictureFollowsTheStateThePressAndTheIconType) {
  struct Case {
    bool muted;
    std::uint32_t flags;
    int iconType;
    const char* name;
  };
  const Case cases[] = {
      {true, 0, 1, "P_AudioMute_Lg_N_D"}, {true, 0, 0, "P_AudioMute_Lg_N"},
      {true, 2, 1, "P_AudioMute_Lg_R_D"}, {true, 2, 0, "P_AudioMute_Lg_R"},
      {false, 0, 1, "P_Audio_Lg_N_D"},    {false, 0, 0, "P_Audio_Lg_N"},
      {false, 2, 1, "P_Audio_Lg_R_D"},    {false, 2, 0, "P_Audio_Lg_R"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LevelMetersView::MutePictureName(c.muted, c.flags, c.iconType), c.name) << c.name;
  // The pictures exist, drawn while building: the button gets one.
  Open();
  // The message is made by hand with the button as its sender and given straight to the view's
  // handler, which answers by putting an image into it.
  yului::controls::UI_PictureSupplyMessage message(view->GetMuteButton(), 0);
  view->OnPictureSupply(message);
  ASSERT_TRUE(message.GetImage());
  EXPECT_EQ(message.GetImage()->GetWidth(), 20);
  // Another control gets none.
  yului::controls::UI_PictureSupplyMessage other(meter, 0);
  // The handler has to check who asks: the meter's message must come back without an image.
  view->OnPictureSupply(other);
  EXPECT_FALSE(other.GetImage());
}

TEST_F(LevelMeters, LevelsShowAsTheyComeAndResetWhenTheSourceStopsOrOnClearClipping) {
  Open();
  view->AudioLevels(nullptr, 0.5f, 0.25f);
  EXPECT_FLOAT_EQ(meter->GetLevel(view->GetMeterId(), 0), 0.5f);
  EXPECT_FLOAT_EQ(meter->GetLevel(view->GetMeterId(), 1), 0.25f);
  // Channel 0 falls from 0.5 to 0.1 at once, so a meter that held the higher value or let it sink
  // slowly would fail here.
  view->AudioLevels(nullptr, 0.1f, 0.2f);
  EXPECT_FLOAT_EQ(meter->GetLevel(view->GetMeterId(), 0), 0.1f) << "each analysis replaces the levels";

  struct Case {
    const char* what;
    // The event is kept as a function because it has to run after Drive has lit the meter, not
    // while the table is built.
    std::function<void()> event;
    bool resets;
  };
  // The two clip changes differ only in the path: an empty one means nothing is loaded and resets
  // the meter, while a real path leaves the levels and the clip mark standing.
  const std::vector<Case> cases = {
      {"playback paused or stopped", [&] { view->PlaybackStopped(nullptr); }, true},
      {"the player's clip unloaded", [&] { view->OnPlayingClipChanged(nullptr, u""); }, true},
      {"another clip loaded", [&] { view->OnPlayingClipChanged(nullptr, u"/clips/a.avi"); }, false},
      {"the video input lost", [&] { view->OnVideoInputLost(nullptr); }, true},
      {"Clear Clipping Alert", [&] { EXPECT_TRUE(view->DoCommand(LevelMetersView::kClearClippingAlert)); },
       true},
  };
  for (const Case& c : cases) {
    // The meter is lit afresh for each case, since the case before may have cleared it.
    Drive();
    c.event();
    EXPECT_EQ(Cleared(), c.resets) << c.what;
  }
}

TEST_F(LevelMeters, TheTooltipShowsTheMuteKeyAgainAfterTheShortcutsAreSaved) {
  using zul::uisupport::KeyCommandManager;
  // The key mappings belong to the whole process. They are emptied before the panel opens, so the
  // first tooltip has no key, and again at the end, so F2 does not reach other tests.
  KeyCommandManager::Get().RemoveAllKeyMappings();
  Open();
  const std::u16string text = u"Mute pass-through to speakers for live source.";
  EXPECT_EQ(view->GetMuteButton()->UI_GetToolTip(), text);
  KeyCommandManager::Get().AddKeyMapping(LevelMetersView::kCameraMute, yului::ui::keycode::kF2, {}, 1,
                                         nullptr, false, false);
  ASSERT_EQ(services.shortcutListeners.size(), 1u);
  // The test sends the notice of saved shortcuts itself, through the one listener the panel
  // registered; the tooltip then has to pick up the mapping added above.
  services.shortcutListeners[0]->KeyboardShortcutsChanged(nullptr);
  EXPECT_EQ(view->GetMuteButton()->UI_GetToolTip(), text + u" (F2)");
  KeyCommandManager::Get().RemoveAllKeyMappings();
}

// The bars of a known level in the panel's screenshot against a model of
// the meter's dB scale, computed by numpy from the picture alone.
TEST_F(LevelMeters, TheBarsOfAKnownLevelStandWhereTheDbScalePutsThem) {
  if (!kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy, PIL'"))
    GTEST_SKIP() << "python3 with numpy and PIL missing";
  Open();
  // -20 dBFS on channel 1, -8 dBFS on channel 2.
  const float levels[2] = {std::pow(10.f, -20.f / 20), std::pow(10.f, -8.f / 20)};
  view->AudioLevels(nullptr, levels[0], levels[1]);
  // Queued UI work has to run first, so that the picture is taken with the new levels drawn.
  pump.Drain();
  yului::harness::UiDriver driver(pump, window.get());
  const std::string dir = kelvra::testkit::TempPath("meters");
  ASSERT_TRUE(kelvra::testkit::RunCommand("mkdir -p " + kelvra::testkit::Quote(dir)));
  ASSERT_TRUE(driver.SaveScreenshot(dir + "/meters.png"));
  const yului::ui::RectF r = meter->UI_GetLocalRectF(false);
  EXPECT_EQ(meter->BarsLeft(), yului::controls::UI_LevelMeterView::kScaleWidth) << "the dB scale at the left";
  // The meter's place in the screenshot is its global position less the window's, as the picture
  // is taken to start at the window's origin.
  const yului::ui::PointF at = meter->UI_LocalToGlobalF(yului::ui::PointF{0, 0});
  const yului::ui::PointF origin = window->UI_LocalToGlobalF(yului::ui::PointF{0, 0});
  // The script counts a pixel as lit when its three channels together differ from this colour by
  // more than 30.
  const yului::ui::UI_Color bg = yului::ui::GetColor(1003);
  // On the -36 dB scale, -20 dB stands at 16/36 of the length and -8 dB at 28/36. For a meter 500
  // high the length is 490, so the lit parts start about 280 and 117 pixels below its top. The
  // script samples the middle column of each lane, allows 1.5 pixels at the top, wants the bar to
  // reach the foot, and exits with the number of lanes that fail.
  std::ostringstream script;
  // The meter draws two lanes across its width, a 6-pixel clip band and a
  // 2-pixel gap at the top and the scale from -36 dB at the bottom to 0 dB
  // under the clip band: the lit part of a lane starts at the level's place.
  script << "import numpy as np, math, sys\n"
         << "from PIL import Image\n"
         << "a = np.asarray(Image.open('" << dir << "/meters.png').convert('RGB')).astype(int)\n"
         << "x0, y0, w, h = " << at.x - origin.x << ", " << at.y - origin.y << ", " << r.width << ", "
         << r.height << "\n"
         << "bg = np.array([" << int(bg.red * 255 + 0.5) << ", " << int(bg.green * 255 + 0.5) << ", "
         << int(bg.blue * 255 + 0.5) << "])\n"
         << "floor = " << LevelMetersView::kFloorDb << "\n"
         << "length = h - 6 - 4\n"
         << "scale = " << meter->BarsLeft() << "\n"
         << "lane = (w - scale - 2) / 2\n"
         << "bad = 0\n"
         << "for ch, level in enumerate([" << levels[0] << ", " << levels[1] << "]):\n"
         << "    f = (20 * math.log10(level) - floor) / -floor\n"
         << "    expected = y0 + 8 + length * (1 - f)\n"
         << "    x = int(x0 + scale + 2 + lane * ch + (lane - 2) / 2)\n"
         << "    col = a[int(y0 + 8):int(y0 + h), x]\n"
         << "    lit = np.nonzero(np.abs(col - bg).sum(axis=1) > 30)[0]\n"
         << "    top = y0 + 8 + lit[0] if len(lit) else None\n"
         << "    bottom = y0 + 8 + lit[-1] if len(lit) else None\n"
         << "    print(ch, 'expected', round(expected, 1), 'top', top, 'bottom', bottom)\n"
         << "    if top is None or abs(top - expected) > 1.5 or bottom < y0 + h - 4: bad += 1\n"
         << "sys.exit(bad)\n";
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before Python opens it.
  std::ofstream(dir + "/model.py") << script.str();
  // Starts as a failure, so a run that reports no status cannot pass for 0.
  int status = -1;
  const std::string out = kelvra::testkit::RunTool("/usr/bin/python3 " + dir + "/model.py 2>&1", &status);
  EXPECT_EQ(status, 0) << out << "screenshot: " << dir << "/meters.png";
}

// The synthetic camera through the real crossbar and its audio analyzer to
// the meter: its 1 kHz tone reads within 0.5 dB of the peak level sox
// reports for the same tone (1 kHz, -20 dBFS, 16-bit stereo at 48 kHz).
class AnalysisRelay : public qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener {
 public:
  // Holds a reference to the test's own pointer, not a copy: once the test sets it to null, later
  // analyses are dropped. The pointer variable must outlive the relay.
  explicit AnalysisRelay(LevelMetersView*& view) : view_(view) {}
  // As the application relays the live source's analyses.
  void NewAnalysis(qd::ctrl::AudioStreamAnalyzer*, qd::ctrl::AudioAnalysisPtr analysis) override {
    // Dropped analyses are not counted either, so a count of ten means ten that were handed to the
    // view.
    if (!analysis || analysis->tag != 0 || view_ == nullptr) return;
    view_->AudioLevels(nullptr, analysis->peak[0], analysis->peak[1]);
    ++count;
  }
  int count = 0;

 private:
  LevelMetersView*& view_;
};

// Gives the test below the crossbar fixture's helpers under a suite name of its own.
class SyntheticTone : public crossbartest::CrossbarFixture {};

TEST_F(SyntheticTone, TheCamerasToneReadsOnTheMeterWithinHalfADbOfSox) {
  if (!kelvra::testkit::HaveTool("sox")) GTEST_SKIP() << "sox missing";
  // This file is only the reference for sox to measure; the tone on the meter comes from the
  // installed camera.
  const std::string wav = kelvra::testkit::TempPath("tone.wav");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("sox -n -r 48000 -b 16 -c 2 " + wav + " synth 1 sine 1000 vol -20dB"));
  // sox prints its statistics on the error stream, hence the redirection into the captured output.
  const std::string stats = kelvra::testkit::RunTool("sox " + wav + " -n stats 2>&1");
  const std::size_t at = stats.find("Pk lev dB");
  ASSERT_NE(at, std::string::npos) << stats;
  // The label "Pk lev dB" is 9 characters long. std::stod skips the blanks after it and stops
  // behind the first number, the overall peak, which should be near -20.
  const double soxPeak = std::stod(stats.substr(at + 9));

  // The cameras run in real time: no manual clock here.
  fieldmonitortest::Preferences preferences;
  FakeTransportServices services;
  boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window(u"meters"));
  boost::intrusive_ptr<LevelMeters_TabPanel> panel(new LevelMeters_TabPanel(nullptr, nullptr));
  // The window is never shown here, since the test reads the meter's levels and not its picture.
  window->ChildPushBack(panel);
  panel->UI_SetLocalRectF({0, 0, 80, 614});
  LevelMetersView* view = panel->GetView();
  ASSERT_NE(view, nullptr);

  crossbartest::CameraFolder cameras;
  // The camera has to be in the folder before the crossbar loads its device plugins further down.
  cameras.Install("SyntheticSource");
  AnalysisRelay relay(view);
  qd::imageio::RegisterImageIOClasses();
  kelvra::mezzanine::Crossbar* crossbar = kelvra::mezzanine::Crossbar::GetInstance();
  // The relay goes in as the crossbar's audio listener, so it has to stay alive until the shutdown
  // below.
  ASSERT_EQ(crossbar->Startup(nullptr, nullptr, nullptr, &relay, nullptr, &ui, nullptr), 0);
  // The request the panel made of the services, made of the real crossbar.
  crossbar->AddAudioAnalysisRequest(LevelMetersView::kAudioPeaksRequest);
  for (std::int32_t kind : {2, 3, 4, 1, 5}) crossbar->AddDeviceKind(kind);
  crossbar->SelectInput(kelvra::mezzanine::Crossbar::kInputDevice);
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  ASSERT_EQ(crossbar->SelectLastEnabledDevice(), 0);
  // Each analysis replaces the levels of the one before, so what is read next is the latest, not
  // an average of the ten.
  ASSERT_TRUE(RunUntil([&] { return relay.count >= 10; })) << "no audio analyses reached the meter";
  const std::uint32_t id = view->GetMeterId();
  for (int channel = 0; channel < 2; ++channel) {
    // Back from linear to decibels: a level of 0.1 gives -20. A silent channel gives minus
    // infinity and fails the comparison.
    const double db = 20 * std::log10(view->GetMeterView()->GetLevel(id, channel));
    // Around a peak of -20 dB, half a decibel allows levels from about 0.094 to 0.106.
    EXPECT_NEAR(db, soxPeak, 0.5) << "channel " << channel + 1 << "; sox: " << soxPeak;
  }
  // The order matters: the request is withdrawn and the crossbar shut down, then the remaining
  // queued work runs while relay, view and panel still exist. Only after that do the crossbar
  // instance and the panel go.
  crossbar->RemoveAudioAnalysisRequest(LevelMetersView::kAudioPeaksRequest);
  crossbar->Shutdown(nullptr);
  Drain();
  kelvra::mezzanine::Crossbar::DestroyInstance();
  view = nullptr;
  window->ChildRemove(panel.get());
  panel.reset();
}

}  // namespace
