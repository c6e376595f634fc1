/*
 * Plays one second of a 1 kHz tone through the audio output path and measures what the device
 * reports as played. PlayedSink is the device's notification target: it files the left channel by
 * frame position and lets the test thread block until playback has passed a given position. The
 * tone is delivered before the device starts, its place on the device's timeline is worked out
 * from the destination's write position, and a stretch from inside it is analysed for frequency
 * and amplitude.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numbers>
#include <vector>

#include "capture/audio/AudioDeviceWaveOut.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/audio/testkit/ToneAnalysis.h"
#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/Controller.h"

namespace qd::ctrl {
namespace {

// Collects what the output device reports as played, by frame position.
class PlayedSink : public qd::audio::notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat*) override { return 0; }
  std::int32_t Started(std::uint32_t) override { return 0; }
  std::int32_t Stopped(std::uint32_t) override { return 0; }
  std::int32_t Samples(std::uint32_t, const float* samples, std::uint32_t frames,
                       const qd::audio::position_t* start, const qd::audio::position_t*,
                       std::uint32_t) override {
    std::lock_guard hold(mutex_);
    // Samples are interleaved in pairs, so index 2 * i is the left channel of frame i. A position
    // reported twice keeps the later value.
    for (std::uint32_t i = 0; i < frames; ++i) left_[start->frame + i] = samples[2 * i];
    end_ = std::max(end_, start->frame + frames);
    changed_.notify_all();
    return 0;
  }
  bool WaitUntilPlayed(std::int64_t position) {
    std::unique_lock hold(mutex_);
    // The predicate is checked under the mutex, so a report that arrives before the wait is not
    // lost. After ten seconds without enough frames the result is false and the test fails instead
    // of hanging.
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return end_ >= position; });
  }
  std::vector<float> Left(std::int64_t from, std::size_t frames) {
    std::lock_guard hold(mutex_);
    std::vector<float> out;
    // A frame that was never reported reads as 0 here, because the map's operator[] inserts it. A
    // gap in playback therefore disturbs the measured tone.
    for (std::size_t i = 0; i < frames; ++i) out.push_back(left_[from + static_cast<std::int64_t>(i)]);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, float> left_;
  std::int64_t end_ = 0;
};

// The whole output path: a 44.1 kHz stream feeds the controller's audio
// destination, which resamples into the wave-out device's ring; the device
// plays it through SDL (the dummy driver here) and reports what it played,
// which must be the stream's tone at 48 kHz.
TEST(AudioPathTest, StreamToneIsPlayedByTheWaveOutDevice) {
  auto* controller = new Controller();
  qd::audio::AudioDevice* created = nullptr;
  ASSERT_EQ(qd::audio::CreateAudioDevice(u"@wave:", &created), 0);
  auto* device = static_cast<qd::audio::AudioDeviceWaveOut*>(created);
  PlayedSink played;
  device->SetNotification(&played, 0);
  ASSERT_EQ(device->Prepare(), 0);
  controller->SetAudioDevice(device);

  AudioStream stream;
  qd::audio::AudioFormat format = qd::audio::testing::Int16Format(44100, 2);
  stream.SetFormat(format, false);
  stream.AddDestination(controller->GetAudioDestination());

  std::vector<std::int16_t> block(2 * 44100);
  for (std::size_t i = 0; i < 44100; ++i)
    block[2 * i] = block[2 * i + 1] =
        static_cast<std::int16_t>(16384 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 44100));
  stream.DeliverSamples(block.data(), 44100, 0);
  const std::int64_t end = controller->GetAudioDestination()->WritePosition();
  // The 44100 frames at 44.1 kHz last one second, which is 48000 frames at the device's rate, so
  // the tone begins that far before the write position.
  const std::int64_t start = end - 48000;
  ASSERT_GT(start, 0);
  device->Start();

  // The first 1024 frames are skipped to keep the onset out of the measurement. The window ends at
  // start + 17408, well inside the 48000 frames of tone.
  ASSERT_TRUE(played.WaitUntilPlayed(start + 1024 + 16384));
  const auto tone = qd::audio::testing::Analyse(played.Left(start + 1024, 16384), 48000);
  EXPECT_NEAR(tone.frequency, 1000.0, 0.5);
  // The peak of 16384 is half of the 16-bit full scale of 32768, hence 0.5 in float samples.
  EXPECT_NEAR(tone.amplitude, 0.5, 0.005);

  device->Stop();
  stream.RemoveDestination(controller->GetAudioDestination());
  controller->SetAudioDevice(nullptr);
  device->Release();
  controller->Release();
}

}  // namespace
}  // namespace qd::ctrl
