#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "capture/audio/AudioDeviceWaveOut.h"
#include "capture/audio/tests/HeldRelease.h"
#include "com/Result.h"

namespace qd::audio {
namespace {

// Counts what the device reports; tests wait on it with a time-out instead of
// sleeping for a fixed time.
class CountingSink : public notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const AudioFormat* format) override {
    std::lock_guard lock(mutex_);
    format_ = *format;
    return 0;
  }
  std::int32_t Started(std::uint32_t) override { return Bump(started_); }
  std::int32_t Stopped(std::uint32_t) override { return Bump(stopped_); }
  std::int32_t Samples(std::uint32_t, const float*, std::uint32_t frames, const position_t* start,
                       const position_t*, std::uint32_t) override {
    std::lock_guard lock(mutex_);
    if (start->frame != playedFrames_) gaps_++;
    playedFrames_ = start->frame + frames;
    ++reports_;
    changed_.notify_all();
    return 0;
  }

  // Waits (real time, bounded) until `reports` buffers have been played.
  bool WaitForReports(int reports) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return reports_ >= reports; });
  }
  int reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  int gaps() {
    std::lock_guard lock(mutex_);
    return gaps_;
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  AudioFormat format() {
    std::lock_guard lock(mutex_);
    return format_;
  }

 private:
  std::int32_t Bump(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    return 0;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  AudioFormat format_;
  int reports_ = 0, started_ = 0, stopped_ = 0, gaps_ = 0;
  std::int64_t playedFrames_ = 0;
};

TEST(AudioDeviceWaveOutTest, PreparingTwiceIsRefused) {
  auto* device = new AudioDeviceWaveOut();
  EXPECT_EQ(device->Prepare(), 0);
  EXPECT_EQ(device->Prepare(), com::E_FAIL);
  device->Release();
}

// Through SDL's dummy driver: the four buffers are queued at start, every
// buffer that comes back is refilled from the ring, the sink hears each one
// played in order, and a stop followed by a start carries on from the ring's
// read position.
TEST(AudioDeviceWaveOutTest, PlaysRingInBuffersAndResumesAfterStop) {
  auto* device = new AudioDeviceWaveOut();
  CountingSink sink;
  device->SetNotification(&sink, 1);
  EXPECT_EQ(sink.format().channels, 2u);
  ASSERT_EQ(device->Prepare(), 0);
  EXPECT_EQ(device->Start(), 0);
  EXPECT_EQ(sink.started(), 1);
  ASSERT_TRUE(sink.WaitForReports(6)) << "no buffer came back from the wave device";
  EXPECT_TRUE(device->ThreadRunning());
  EXPECT_EQ(sink.format().bits, 16u);

  EXPECT_EQ(device->Stop(), 0);
  EXPECT_EQ(sink.stopped(), 1);
  // Once stopped nothing is resubmitted; the read position then stands still.
  for (int i = 0; i < 500 && device->GetState() != AudioDeviceWaveOut::kStopped; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int afterStop = sink.reports();
  const std::int64_t position = device->GetReadPosition();
  EXPECT_EQ(position % 2400, 0);

  device->Start();
  ASSERT_TRUE(sink.WaitForReports(afterStop + 2));
  EXPECT_EQ(sink.gaps(), 0);
  device->Stop();
  device->Release();
}

// Without a sound system the device stays silent, but its sink still hears
// about start and stop.
TEST(AudioDeviceWaveOutTest, DeviceThatCannotOpenStillReportsStartAndStop) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = before != nullptr ? before : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto* device = new AudioDeviceWaveOut();
  CountingSink sink;
  device->SetNotification(&sink, 1);
  ASSERT_EQ(device->Prepare(), 0);
  EXPECT_EQ(device->Start(), 0);
  EXPECT_EQ(device->Stop(), 0);
  EXPECT_EQ(sink.started(), 1);
  EXPECT_EQ(sink.stopped(), 1);
  device->Release();  // joins the output thread, which gave up at once
  EXPECT_EQ(sink.reports(), 0);
  if (before != nullptr) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

// A sound system that holds the output thread in one of its calls (opening
// or closing the device) until the test lets it go, as SDL does when its
// audio thread waits on D-Bus.
using testing::Gate;

class BlockingOutput : public AudioDeviceWaveOut::Output {
 public:
  enum Where { kInOpen, kInClose };
  BlockingOutput(Where where, std::shared_ptr<Gate> gate) : where_(where), gate_(std::move(gate)) {}

  winmm::MMRESULT Open(winmm::HWAVEOUT* device, const winmm::WAVEFORMATEX*, std::uintptr_t,
                       std::uintptr_t) override {
    if (where_ == kInOpen) gate_->Hold();
    *device = reinterpret_cast<winmm::HWAVEOUT>(this);
    return winmm::MMSYSERR_NOERROR;
  }
  winmm::MMRESULT Prepare(winmm::HWAVEOUT, winmm::WAVEHDR*) override { return winmm::MMSYSERR_NOERROR; }
  winmm::MMRESULT Unprepare(winmm::HWAVEOUT, winmm::WAVEHDR*) override { return winmm::MMSYSERR_NOERROR; }
  winmm::MMRESULT Write(winmm::HWAVEOUT, winmm::WAVEHDR*) override { return winmm::MMSYSERR_NOERROR; }
  winmm::MMRESULT Restart(winmm::HWAVEOUT) override { return winmm::MMSYSERR_NOERROR; }
  winmm::MMRESULT Reset(winmm::HWAVEOUT) override { return winmm::MMSYSERR_NOERROR; }
  winmm::MMRESULT Close(winmm::HWAVEOUT) override {
    if (where_ == kInClose) gate_->Hold();
    return winmm::MMSYSERR_NOERROR;
  }

 private:
  Where where_;
  std::shared_ptr<Gate> gate_;
};

class AudioDeviceWaveOutHeld : public ::testing::TestWithParam<BlockingOutput::Where> {};

// Releasing the device (the program's exit) waits for the output thread only
// the bounded time on the process clock, whether the sound system holds the
// thread while opening or while closing; the thread then ends by itself when
// the call returns, without touching the device that has gone (ASan watches),
// and lets go of everything it held.
TEST_P(AudioDeviceWaveOutHeld, ReleaseWaitsABoundedTimeAndTheThreadEndsByItselfLater) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  auto gate = std::make_shared<Gate>();
  auto output = std::make_shared<BlockingOutput>(GetParam(), gate);
  const std::weak_ptr<BlockingOutput> outputWatch = output;
  auto* device = new AudioDeviceWaveOut(std::move(output));
  CountingSink sink;
  device->SetNotification(&sink, 1);
  ASSERT_EQ(device->Prepare(), 0);
  EXPECT_EQ(device->Start(), 0);
  if (GetParam() == BlockingOutput::kInOpen) {
    ASSERT_TRUE(gate->WaitEntered());
  } else {
    ASSERT_TRUE(sink.WaitForReports(4)) << "the output thread never queued its buffers";
  }
  EXPECT_EQ(device->Stop(), 0);

  testing::ExpectReleaseGoesOnAfter(clock, AudioDeviceWaveOut::kCloseWaitMilliseconds, *gate,
                                    [device] { device->Release(); });
  EXPECT_EQ(sink.started(), 1);
  EXPECT_EQ(sink.stopped(), 1);

  for (int i = 0; i < 5000 && !outputWatch.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(outputWatch.expired()) << "the output thread never let go of the sound system";
}

INSTANTIATE_TEST_SUITE_P(WhereTheSoundSystemHolds, AudioDeviceWaveOutHeld,
                         ::testing::Values(BlockingOutput::kInOpen, BlockingOutput::kInClose),
                         [](const ::testing::TestParamInfo<BlockingOutput::Where>& info) {
                           return std::string(info.param == BlockingOutput::kInOpen ? "Opening" : "Closing");
                         });

}  // namespace
}  // namespace qd::audio
