#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "capture/audio/AudioDestination.h"
#include "capture/audio/PolyphaseFilter.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/audio/testkit/ToneAnalysis.h"

namespace qd::audio {
namespace {

using testing::Analyse;
using testing::Spectrum;
using testing::TestAudioDevice;

AudioFormat StreamFormat(std::uint32_t rate, std::uint32_t channels) {
  return testing::Int16Format(rate, channels);
}

// Interleaved sine of `frequency` at `amplitude` on every channel (channel c
// scaled by 1 / (c + 1) so a swapped channel shows).
std::vector<float> Tone(std::uint32_t rate, std::uint32_t channels, std::uint32_t frames, double frequency,
                        double amplitude, std::uint64_t firstFrame = 0) {
  std::vector<float> out(static_cast<std::size_t>(frames) * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * double(firstFrame + i) / rate);
    for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = static_cast<float>(v / (c + 1));
  }
  return out;
}

// Feeds `seconds` of tone in 10 ms blocks, as a stream thread would.
void Feed(AudioDestination& destination, std::uint32_t rate, std::uint32_t channels, double frequency,
          double amplitude, double seconds) {
  const std::uint32_t block = rate / 100;
  const auto blocks = static_cast<std::uint32_t>(seconds * 100);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const auto samples = Tone(rate, channels, block, frequency, amplitude, std::uint64_t(b) * block);
    destination.Samples(0, samples.data(), block, nullptr, nullptr, 0);
  }
}

struct RateCase {
  std::uint32_t source;
  std::uint32_t device;
  std::uint32_t phases;
};

class ResampleTest : public ::testing::TestWithParam<RateCase> {};

// The written tone must keep its pitch and level through the conversion, with
// images and aliases far below it.
TEST_P(ResampleTest, ToneKeepsFrequencyAndLevel) {
  const RateCase rc = GetParam();
  auto* device = new TestAudioDevice(rc.device, 2);
  auto* destination = new AudioDestination();
  destination->SetDevice(device);
  const AudioFormat format = StreamFormat(rc.source, 2);
  destination->FormatChanged(0, &format);
  destination->Started(0);

  Feed(*destination, rc.source, 2, 1000.0, 0.5, 0.8);
  EXPECT_EQ(destination->PhaseCount(), rc.phases);
  const std::int64_t start = AudioDestination::kLeadFrames;
  const std::int64_t written = destination->WritePosition() - start;
  EXPECT_NEAR(double(written), 0.8 * rc.device, 2.0);

  // Skip the filter's start-up, then look at 16384 frames of each channel.
  for (std::uint32_t channel : {0u, 1u}) {
    const auto signal = device->Read(start + 1024, 16384, channel);
    const Spectrum s = Analyse(signal, rc.device);
    EXPECT_NEAR(s.frequency, 1000.0, 0.5) << rc.source << " -> " << rc.device;
    EXPECT_NEAR(s.amplitude, 0.5 / (channel + 1), 0.005) << rc.source << " -> " << rc.device;
    EXPECT_LT(s.worstOtherDb, -60.0) << rc.source << " -> " << rc.device;
  }
  destination->Release();
  device->Release();
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest,
                         ::testing::Values(RateCase{48000, 48000, 0}, RateCase{44100, 48000, 256},
                                           RateCase{32000, 48000, 256}, RateCase{24000, 48000, 4},
                                           RateCase{96000, 48000, 4}, RateCase{48000, 44100, 256}));

TEST(AudioDestinationTest, FilterRowsSumToOneAndCentreOnTheirFraction) {
  const auto table = BuildPolyphaseFilter(48000, 44100, 256);
  ASSERT_EQ(table.size(), 256u * 32);
  for (int p : {0, 100, 255}) {
    double sum = 0;
    for (int k = 0; k < 32; ++k) sum += table[p * 32 + k];
    EXPECT_NEAR(sum, 1.0, 1e-5);
  }
  // Phase 0 is a pure delay: tap 15 carries everything.
  EXPECT_NEAR(table[15], 1.0, 1e-6);
  EXPECT_NEAR(table[14], 0.0, 1e-6);
  // The window is I0(16 sqrt(1 - x^2)) without normalisation.
  EXPECT_NEAR(KaiserWindow(1.0), 1.0, 1e-12);
  EXPECT_NEAR(KaiserWindow(0.0), 893446.2279201725, 1e-3);
}

// A mono source feeds both device channels; a ten-channel source feeds the
// device its first two and is never read past its own frames.
TEST(AudioDestinationTest, ChannelsMapOneByOne) {
  for (std::uint32_t rate : {48000u, 44100u}) {
    for (std::uint32_t channels : {1u, 10u}) {
      auto* device = new TestAudioDevice(48000, 2);
      auto* destination = new AudioDestination();
      destination->SetDevice(device);
      const AudioFormat format = StreamFormat(rate, channels);
      destination->FormatChanged(0, &format);
      // Exactly-sized heap blocks, so the sanitizer sees any over-read.
      Feed(*destination, rate, channels, 1000.0, 0.5, 0.5);
      const auto left = Analyse(device->Read(AudioDestination::kLeadFrames + 1024, 16384, 0), 48000);
      const auto right = Analyse(device->Read(AudioDestination::kLeadFrames + 1024, 16384, 1), 48000);
      EXPECT_NEAR(left.amplitude, 0.5, 0.005) << rate << " " << channels;
      EXPECT_NEAR(right.amplitude, channels == 1 ? 0.5 : 0.25, 0.005) << rate << " " << channels;
      destination->Release();
      device->Release();
    }
  }
}

TEST(AudioDestinationTest, BlockLargerThanTheRingIsWrittenInPieces) {
  auto* device = new TestAudioDevice(48000, 2);
  auto* destination = new AudioDestination();
  destination->SetDevice(device);
  const AudioFormat format = StreamFormat(44100, 2);
  destination->FormatChanged(0, &format);
  std::uint32_t capacity = 0;
  device->GetFormat(nullptr, &capacity);
  const std::uint32_t frames = capacity * 3 / 2;  // more than the ring holds once resampled
  const auto samples = Tone(44100, 2, frames, 1000.0, 0.5);
  destination->Samples(0, samples.data(), frames, nullptr, nullptr, 0);
  const std::int64_t end = destination->WritePosition();
  EXPECT_NEAR(double(end - AudioDestination::kLeadFrames), double(frames) * 48000 / 44100, 2.0);
  // The newest output is the tone, whole.
  const auto tail = Analyse(device->Read(end - 16384 - 64, 16384, 0), 48000);
  EXPECT_NEAR(tail.frequency, 1000.0, 0.5);
  EXPECT_NEAR(tail.amplitude, 0.5, 0.005);
  destination->Release();
  device->Release();
}

// Plays `frames` frames as the wave-out device does, a buffer at a time:
// renders them, then silences what it rendered.
void Play(TestAudioDevice& device, std::int64_t frames) {
  std::vector<std::int16_t> out(2 * 2400);
  while (frames > 0) {
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(frames, 2400));
    const std::int64_t old = device.GetReadPosition();
    device.RenderInt16(out.data(), n);
    device.RecyclePlayed(old);
    frames -= n;
  }
}

struct UnderrunCase {
  std::uint32_t sourceRate;
  std::int64_t behind;  // frames the device plays past the write position
};

class UnderrunTest : public ::testing::TestWithParam<UnderrunCase> {};

// The stream falls behind the device (its thread held up while the device
// played on past the write position), then delivers what it owes. Played
// beside a device that was not held up: from the read position on, the
// ring holds what that one's does, so the sound is in its place; every
// other slot is silent, so none of the late sound comes out a ring later.
TEST_P(UnderrunTest, LateSoundIsDroppedAndWhatFollowsPlaysInItsPlace) {
  const UnderrunCase c = GetParam();
  auto* late = new TestAudioDevice(48000, 2);
  auto* onTime = new TestAudioDevice(48000, 2);
  auto* toLate = new AudioDestination();
  auto* toOnTime = new AudioDestination();
  const AudioFormat format = StreamFormat(c.sourceRate, 2);
  for (auto [destination, device] : {std::pair{toLate, late}, std::pair{toOnTime, onTime}}) {
    destination->SetDevice(device);
    destination->FormatChanged(0, &format);
    destination->Started(0);
  }
  const std::uint32_t block = c.sourceRate / 30;  // the file player's blocks
  std::uint64_t fed = 0;
  const auto feed = [&] {
    const auto samples = Tone(c.sourceRate, 2, block, 1000.0, 0.5, fed);
    toLate->Samples(0, samples.data(), block, nullptr, nullptr, 0);
    toOnTime->Samples(0, samples.data(), block, nullptr, nullptr, 0);
    fed += block;
  };
  for (int b = 0; b < 3; ++b) feed();
  Play(*late, toLate->WritePosition() + c.behind);
  const std::int64_t read = late->GetReadPosition();
  while (toLate->WritePosition() < read + AudioDestination::kLeadFrames) feed();
  const std::int64_t written = toLate->WritePosition();
  EXPECT_EQ(written, toOnTime->WritePosition());

  std::uint32_t capacity = 0;
  late->GetFormat(nullptr, &capacity);
  ASSERT_LT(written - read, std::int64_t{capacity});
  for (std::uint32_t channel : {0u, 1u}) {
    EXPECT_TRUE(late->Read(read, std::uint32_t(written - read), channel) ==
                onTime->Read(read, std::uint32_t(written - read), channel))
        << "the sound out of its place, " << c.sourceRate << " Hz, " << c.behind << " frames behind";
    const auto rest = late->Read(written, capacity - std::uint32_t(written - read), channel);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), 0.0f), std::ptrdiff_t(rest.size()))
        << "late sound left in the ring, " << c.sourceRate << " Hz, " << c.behind << " frames behind";
  }
  for (AudioDestination* d : {toLate, toOnTime}) d->Release();
  late->Release();
  onTime->Release();
}

// Equal rates and a resampled stream; a short hold-up, and one longer than
// the ring.
INSTANTIATE_TEST_SUITE_P(AudioDestination, UnderrunTest,
                         ::testing::Values(UnderrunCase{48000, 4800}, UnderrunCase{44100, 4800},
                                           UnderrunCase{48000, 196608}, UnderrunCase{44100, 196608}),
                         [](const ::testing::TestParamInfo<UnderrunCase>& info) {
                           return "From" + std::to_string(info.param.sourceRate) + "Hz" +
                                  std::to_string(info.param.behind) + "FramesBehind";
                         });

TEST(AudioDestinationTest, MuteClearsQueuedOutputAndUnmuteWritesAheadAgain) {
  auto* device = new TestAudioDevice(48000, 2);
  auto* destination = new AudioDestination();
  destination->SetDevice(device);
  const AudioFormat format = StreamFormat(48000, 2);
  destination->FormatChanged(0, &format);
  Feed(*destination, 48000, 2, 1000.0, 0.5, 0.1);
  const auto before = device->Read(AudioDestination::kLeadFrames, 4800, 0);
  EXPECT_GT(*std::max_element(before.begin(), before.end()), 0.4f);

  destination->SetMute(true);
  EXPECT_EQ(destination->WritePosition(), -1);
  Feed(*destination, 48000, 2, 1000.0, 0.5, 0.1);  // dropped while muted
  EXPECT_EQ(destination->WritePosition(), -1);

  std::vector<std::int16_t> played(2 * 1000);
  device->RenderInt16(played.data(), 1000);  // the device moves on
  destination->SetMute(false);
  Feed(*destination, 48000, 2, 1000.0, 0.5, 0.01);
  EXPECT_EQ(destination->WritePosition(), 1000 + AudioDestination::kLeadFrames + 480);
  destination->Release();
  device->Release();
}

TEST(AudioDestinationTest, SamplesWithoutDeviceOrFormatAreDropped) {
  auto* destination = new AudioDestination();
  const auto samples = Tone(48000, 2, 480, 1000.0, 0.5);
  EXPECT_EQ(destination->Samples(0, samples.data(), 480, nullptr, nullptr, 0), 0);
  auto* device = new TestAudioDevice(48000, 2);
  destination->SetDevice(device);
  EXPECT_EQ(destination->Samples(0, samples.data(), 480, nullptr, nullptr, 0), 0);
  EXPECT_EQ(destination->WritePosition(), -1);  // no source format yet
  destination->Release();
  device->Release();
}

}  // namespace
}  // namespace qd::audio
