#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "capture/audio/AudioDestination.h"
#include "capture/audio/AudioDeviceKernelStream.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/audio/testkit/ToneAnalysis.h"
#include "capture/audio/testkit/ToneFeeder.h"
#include "capture/audio/tests/HeldRelease.h"
#include "com/Result.h"
#include "ks/KsFilters.h"
#include "testing/Wait.h"

namespace qd::audio {
namespace {

constexpr std::uint32_t kPacketFrames = 1200;  // 25 ms at 48 kHz
constexpr std::int64_t kPacketMicroseconds = 25000;

using kelvra::testkit::WaitFor;

ks::FilterDescription Filter(const std::u16string& path) {
  ks::FilterDescription filter;
  filter.path = path;
  filter.pins.push_back(ks::PinDescription{});
  return filter;
}

// Test filters on a manual clock, the SDL filter hidden unless a test wants it.
class KernelStreamTest : public ::testing::Test {
 protected:
  KernelStreamTest() : scoped_(clock_) { ks::ListSdlFilter(false); }
  ~KernelStreamTest() override {
    for (const std::u16string& path : registered_) ks::UnregisterFilter(path);
    ks::ListSdlFilter(true);
  }

  void Register(const ks::FilterDescription& filter) {
    ks::RegisterFilter(filter);
    registered_.push_back(filter.path);
  }

  AudioDeviceKernelStream* Open() {
    auto* device = new AudioDeviceKernelStream();
    if (device->Open() == 0) return device;
    device->Release();
    return nullptr;
  }

  // Lets the pin play `packets` packets, `step` microseconds of the clock
  // each, and waits until the device has written the next ones.
  void Play(AudioDeviceKernelStream* device, int packets, std::int64_t step = kPacketMicroseconds) {
    for (int i = 0; i < packets; ++i) {
      ASSERT_TRUE(clock_.WaitForPendingTimers(1));
      const std::int64_t expected = device->GetReadPosition() + kPacketFrames;
      clock_.Advance(step);
      ASSERT_TRUE(WaitFor([&] { return device->GetReadPosition() == expected; }));
    }
  }

  base::ManualClock clock_;
  base::ScopedClock scoped_;
  std::vector<std::u16string> registered_;
};

TEST_F(KernelStreamTest, UsesTheFirstRenderFilterWhoseRenderPinTakesTheFormat) {
  ks::FilterDescription aliasDisabled = Filter(u"\\\\?\\test#alias-disabled");
  aliasDisabled.renderAliasActive = false;
  ks::FilterDescription noRenderPin = Filter(u"\\\\?\\test#capture-only");
  noRenderPin.pins[0].dataFlow = ks::KSPIN_DATAFLOW_OUT;
  ks::FilterDescription monoOnly = Filter(u"\\\\?\\test#mono");
  monoOnly.pins[0].ranges = {ks::PcmRange(1, 16, 16, 8000, 48000)};
  ks::FilterDescription pcmOnly = Filter(u"\\\\?\\test#pcm-only");
  pcmOnly.pins[0].refusesExtensible = true;
  const ks::FilterDescription good = Filter(u"\\\\?\\test#good");

  struct Case {
    const char* what;
    std::vector<ks::FilterDescription> filters;
    std::u16string chosen;  // empty: opening fails
    std::uint16_t tag;
  };
  const Case cases[] = {
      {"alias disabled, capture only and mono are passed over",
       {aliasDisabled, noRenderPin, monoOnly, good},
       good.path,
       ks::WAVE_FORMAT_EXTENSIBLE},
      {"a pin that refuses the extensible format opens with plain PCM",
       {pcmOnly, good},
       pcmOnly.path,
       ks::WAVE_FORMAT_PCM},
      {"no filter to play on", {aliasDisabled, noRenderPin}, u"", 0},
  };
  for (const Case& c : cases) {
    for (const ks::FilterDescription& filter : c.filters) Register(filter);
    AudioDeviceKernelStream* device = Open();
    if (c.chosen.empty()) {
      EXPECT_EQ(device, nullptr) << c.what;
      AudioDevice* made = nullptr;
      EXPECT_EQ(CreateAudioDevice(u"@ks:", &made), com::E_FAIL);
      EXPECT_EQ(made, nullptr);
    } else {
      ASSERT_NE(device, nullptr) << c.what;
      EXPECT_EQ(device->FilterPath(), c.chosen) << c.what;
      EXPECT_EQ(device->WaveFormat().Format.wFormatTag, c.tag) << c.what;
      EXPECT_EQ(device->WaveFormat().Format.nAvgBytesPerSec, 48000u * 4) << c.what;
      device->Release();
    }
    for (const std::u16string& path : registered_) ks::UnregisterFilter(path);
    registered_.clear();
  }
}

TEST_F(KernelStreamTest, StopThenStartRefillsAllFourPacketsFromTheReadPosition) {
  Register(Filter(u"\\\\?\\test#restart"));
  AudioDevice* made = nullptr;
  ASSERT_EQ(CreateAudioDevice(u"@KS:anything", &made), 0);
  auto* device = static_cast<AudioDeviceKernelStream*>(made);
  EXPECT_EQ(device->PacketFrames(), kPacketFrames);
  // The ring holds a ramp: each frame tells its own position.
  auto ramp = [](std::int64_t frame) { return static_cast<float>(frame % 30000) / 32767.0f; };
  RingRegion region;
  device->LockRegion(0, 20000, &region);
  for (std::uint32_t i = 0; i < region.firstFrames; ++i)
    region.first[2 * i] = region.first[2 * i + 1] = ramp(i);
  device->UnlockRegion();

  device->Start();
  ASSERT_TRUE(WaitFor([&] { return device->GetReadPosition() == 4 * kPacketFrames; }));
  Play(device, 2);
  EXPECT_EQ(ks::PacketsPlayed(u"\\\\?\\test#restart"), 2);
  device->Stop();
  ASSERT_TRUE(WaitFor([&] { return device->GetState() == AudioDeviceKernelStream::kStopped; }));
  const std::int64_t stoppedAt = device->GetReadPosition();
  EXPECT_EQ(stoppedAt, 6 * kPacketFrames);
  // The pin lets its pacing timer go once it sees the stop, on its own
  // thread. Until then that timer is still pending, and the first step after
  // the restart could take it for the one armed for the next packet and move
  // the clock before that one is armed.
  ASSERT_TRUE(WaitFor([&] { return clock_.PendingTimers() == 0; }));

  device->Start();
  ASSERT_TRUE(WaitFor([&] { return device->GetReadPosition() == stoppedAt + 4 * kPacketFrames; }));
  Play(device, 1);
  const std::vector<std::int16_t> played = ks::PlayedSamples(u"\\\\?\\test#restart");
  ASSERT_EQ(played.size(), 3u * kPacketFrames * 2);
  // The first packet after the restart holds the ring from where it stood.
  for (std::uint32_t i = 0; i < kPacketFrames; i += 97)
    EXPECT_NEAR(played[(2 * kPacketFrames + i) * 2], ramp(stoppedAt + i) * 32767.0f, 1.0) << i;
  device->Stop();
  device->Release();
}

TEST_F(KernelStreamTest, AToneReachesThePinAtItsPitchAndLevel) {
  Register(Filter(u"\\\\?\\test#tone"));
  AudioDevice* device = nullptr;
  ASSERT_EQ(CreateAudioDevice(u"@ks:", &device), 0);
  auto* destination = new AudioDestination();
  destination->SetDevice(static_cast<AudioBuffer*>(device));
  ASSERT_EQ(device->Start(), 0);
  auto* stream = static_cast<AudioDeviceKernelStream*>(device);
  ASSERT_TRUE(WaitFor([&] { return stream->GetReadPosition() == 4 * kPacketFrames; }));
  testing::FeedTone(destination, 0.1, 60);
  Play(stream, 30);
  device->Stop();
  destination->SetDevice(nullptr);
  destination->Release();
  device->Release();

  const std::vector<std::int16_t> played = ks::PlayedSamples(u"\\\\?\\test#tone");
  // Written from 4800 frames past the read position of 4800 frames.
  ASSERT_GE(played.size() / 2, 9600u + 1024 + 16384);
  std::vector<float> left(16384);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = played[(9600 + 1024 + i) * 2] / 32768.0f;
  const auto spectrum = testing::Analyse(left, 48000);
  EXPECT_NEAR(spectrum.frequency, 1000.0, 1.0);
  EXPECT_NEAR(20 * std::log10(spectrum.amplitude / 0.1), 0.0, 0.2);
  EXPECT_LT(spectrum.worstOtherDb, -60.0);
}

TEST_F(KernelStreamTest, TheRateIsEstimatedFromThePacketClock) {
  Register(Filter(u"\\\\?\\test#rate"));
  AudioDeviceKernelStream* device = Open();
  ASSERT_NE(device, nullptr);
  device->Start();
  ASSERT_TRUE(WaitFor([&] { return device->GetReadPosition() == 4 * kPacketFrames; }));
  // The card's clock runs a tenth of a percent slow: every packet takes
  // 25.025 ms. After four seconds of packets within tolerance the estimate
  // is the card's true rate.
  EXPECT_EQ(device->EstimatedRate(), 0u);
  Play(device, 33 + 160, 25025);
  EXPECT_EQ(device->EstimatedRate(), 47952u);
  EXPECT_EQ(device->NominalRate(), 47952u);
  device->Stop();
  device->Release();
}

// The built-in filter plays through SDL (its dummy driver here) in real time.
TEST(KernelStreamSdlTest, TheSdlFilterPlaysPackets) {
  AudioDevice* device = nullptr;
  ASSERT_EQ(CreateAudioDevice(u"@ks:", &device), 0);
  auto* stream = static_cast<AudioDeviceKernelStream*>(device);
  EXPECT_EQ(stream->FilterPath(), ks::kSdlFilterPath);
  ASSERT_EQ(device->Start(), 0);
  EXPECT_TRUE(WaitFor([&] { return stream->GetReadPosition() >= 6 * kPacketFrames; }));
  device->Stop();
  device->Release();
}

// Releasing the device (the program's exit) waits for SDL to close the
// filter's device only a bounded time on the process clock: when the sound
// system holds the close, the render thread closes the pin after that time
// and the release goes on; the close ends by itself later without reaching
// the pin or the packets that have gone (ASan watches).
TEST(KernelStreamSdlTest, AReleaseThatTheSoundSystemHoldsUpGoesOnAfterItsTime) {
  auto gate = std::make_shared<testing::Gate>();
  ks::SetSdlCloseHoldForTests([gate] { gate->Hold(); });
  AudioDevice* device = nullptr;
  ASSERT_EQ(CreateAudioDevice(u"@ks:", &device), 0);
  auto* stream = static_cast<AudioDeviceKernelStream*>(device);
  ASSERT_EQ(device->Start(), 0);
  EXPECT_TRUE(WaitFor([&] { return stream->GetReadPosition() >= 2 * kPacketFrames; }));
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  testing::ExpectReleaseGoesOnAfter(clock, ks::kSdlCloseWaitMilliseconds, *gate, [device] {
    device->Stop();
    device->Release();
  });
  ks::SetSdlCloseHoldForTests(nullptr);
  // SDL's close ends by itself and lets go of what it held.
  EXPECT_TRUE(WaitFor([&] { return gate.use_count() == 1; })) << "the close never ended";
}

}  // namespace
}  // namespace qd::audio
