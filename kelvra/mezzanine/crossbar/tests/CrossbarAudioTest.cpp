// The crossbar's audio output with the synthetic camera's tone: what the
// application's mute does to the speakers.
#include <gtest/gtest.h>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDestination.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"

namespace {

using crossbartest::CameraFolder;
using crossbartest::CrossbarFixture;
using kelvra::mezzanine::Crossbar;

class CrossbarAudio : public CrossbarFixture {};

// The loudest sample between the device's read position and the frames
// written ahead of it.
float PeakAhead(qd::audio::AudioBuffer* device) {
  return qd::audio::testing::PeakAhead(device, 2 * qd::audio::AudioDestination::kLeadFrames);
}

TEST_F(CrossbarAudio, TheOutputIsSilentWhileMutedAndTheToneComesBackAfterwards) {
  CameraFolder cameras;
  cameras.Install("SyntheticSource");
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  // The application's order: the output device right after the start.
  ASSERT_EQ(crossbar->SetAudioOutput(u"@wave:"), 0);
  crossbar->AddDeviceKind(1);
  crossbar->SelectInput(Crossbar::kInputDevice);
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  ASSERT_EQ(crossbar->SelectLastEnabledDevice(), 0);
  ASSERT_TRUE(RunUntil([&] { return crossbar->GetMainWindow()->HasFrame(); })) << "the camera never started";

  qd::audio::AudioDestination* output = nullptr;
  ASSERT_EQ(crossbar->GetAudioDestination(&output), 0);
  qd::audio::AudioBuffer* speakers = output->Device();
  ASSERT_NE(speakers, nullptr) << "the wave-out device is the destination's";
  EXPECT_TRUE(RunUntil([&] { return PeakAhead(speakers) > 0.1f; }))
      << "the camera's tone never reached the speakers";

  // Muted: what was queued goes, nothing new is written.
  output->SetMute(true);
  EXPECT_TRUE(RunUntil([&] { return PeakAhead(speakers) == 0.0f; })) << "the speakers still play while muted";
  // It stays silent while the camera goes on delivering.
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(PeakAhead(speakers), 0.0f);

  output->SetMute(false);
  EXPECT_TRUE(RunUntil([&] { return PeakAhead(speakers) > 0.1f; })) << "the tone did not come back";
}

}  // namespace
