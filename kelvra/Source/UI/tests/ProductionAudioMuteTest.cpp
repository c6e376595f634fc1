// The program's mute switch reaches the crossbar's audio output, and keeps
// holding when the user picks another output device.
#include <gtest/gtest.h>

#include "Source/UI/ProductionAppServices.h"
#include "base/UiQueue.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/audio/testkit/ToneFeeder.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "yului/testing/UiTestApplication.h"

namespace kelvra::ui {
namespace {

using mezzanine::Crossbar;

using qd::audio::testing::PeakAhead;

// Tones fed into the crossbar's audio destination are measured at the device behind it, while the
// mute is switched through the app services. The services are never handed the crossbar, so the
// two meet only through the process-wide instance that the fixture starts before each test and
// destroys after it.
class ProductionAudioMute : public ::testing::Test {
 protected:
  ProductionAudioMute() {
    yului::harness::EnsureTestApplication();
    crossbar = Crossbar::GetInstance();
    crossbar->Startup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    crossbar->GetAudioDestination(&output);
  }
  ~ProductionAudioMute() override {
    // The queue is drained after the crossbar is gone but before the surface managers shut down,
    // so work still queued by then runs while they exist. `services` is a member, so it outlives
    // this whole body.
    crossbar->Shutdown(nullptr);
    Crossbar::DestroyInstance();
    base::UiQueue::Get().Drain();
    qd::ui::ShutdownSurfaceManagers();
  }

  Crossbar* crossbar = nullptr;
  qd::audio::AudioDestination* output = nullptr;
  ProductionAppServices services;
};

TEST_F(ProductionAudioMute, TheSwitchSilencesTheCrossbarsOutputAndOutlivesAChangeOfDevice) {
  // Checked here because gtest's ASSERT macros cannot be used in a constructor.
  ASSERT_NE(output, nullptr);
  auto* speakers = new qd::audio::testing::TestAudioDevice();
  output->SetDevice(speakers);
  constexpr std::uint32_t kSpan = 4 * qd::audio::AudioDestination::kLeadFrames;

  services.SetAudioMute(true);
  qd::audio::testing::FeedTone(output, 0.5, 10);
  EXPECT_EQ(PeakAhead(speakers, kSpan), 0.0f) << "muted, yet the tone was written";
  services.SetAudioMute(false);
  qd::audio::testing::FeedTone(output, 0.5, 10);
  // The tone is fed at 0.5, so the bound of 0.45 leaves a tenth for loss.
  EXPECT_GT(PeakAhead(speakers, kSpan), 0.45f) << "unmuted, yet silent";
  // Detached first, so that the output no longer points at the device when the test lets go of it.
  output->SetDevice(nullptr);
  speakers->Release();

  // A new output device (the preferences) while muted: still silent, and
  // the switch still brings the sound back.
  services.SetAudioMute(true);
  // The mute is not set again after this call, so the silence below must come from the earlier
  // switch.
  services.SetAudioOutput(u"@wave:");
  qd::audio::AudioBuffer* wave = output->Device();
  ASSERT_NE(wave, nullptr);
  qd::audio::testing::FeedTone(output, 0.5, 50);
  EXPECT_EQ(PeakAhead(wave, kSpan), 0.0f) << "the new device lost the mute";
  services.SetAudioMute(false);
  qd::audio::testing::FeedTone(output, 0.5, 50);
  EXPECT_GT(PeakAhead(wave, kSpan), 0.45f);
}

}  // namespace
}  // namespace kelvra::ui
