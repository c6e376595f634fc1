/*
 * Tests the audio ring and what surrounds it: float to 16-bit conversion, the default format,
 * regions that wrap, the reports of played frames, and the choice of device by name. The ring
 * tests use absolute frame positions that keep growing past the capacity, and write or read the
 * ring through locked regions. TestAudioDevice has no output thread, so its read position moves
 * only when a test renders. Devices are created with new and given up through Release.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/audio/AudioBuffer.h"
#include "capture/audio/AudioDeviceWaveOut.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "com/Result.h"

namespace qd::audio {
namespace {

using testing::TestAudioDevice;

TEST(FloatToInt16Test, ScalesAndSaturatesOnBothPaths) {
  struct Case {
    float in;
    std::int16_t grouped;  // in a group of four (rounded)
    std::int16_t single;   // one by one (truncated)
  };
  // Full scale is 32767, so 0.5 becomes 16383.5: rounded to 16384 in a group, truncated to 16383
  // alone. 1.0004 gives about 32780 and is held at 32767, while -1.5 is held at -32768. The 1e9
  // cases exceed even a 32-bit integer once scaled, so the limit must hold for those too.
  const Case cases[] = {
      {1.0f, 32767, 32767},
      {-1.0f, -32767, -32767},
      {1.0004f, 32767, 32767},
      {-1.5f, -32768, -32768},
      {0.0f, 0, 0},
      {0.5f, 16384, 16383},
      {-0.5f, -16384, -16383},
      {1e9f, 32767, 32767},
      {-1e9f, -32768, -32768},
  };
  for (const Case& c : cases) {
    const float group[4] = {c.in, c.in, c.in, c.in};
    std::int16_t out[4] = {};
    FloatToInt16(4, out, group);
    for (std::int16_t v : out) EXPECT_EQ(v, c.grouped) << c.in;
    std::int16_t one = 0;
    FloatToInt16(1, &one, &c.in);
    EXPECT_EQ(one, c.single) << c.in;
  }
  // Seven samples: one group of four, three singles.
  const float mixed[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::int16_t out[7];
  FloatToInt16(7, out, mixed);
  // Index 3 is the last sample of the group and index 4 the first single, so the two results
  // differ for equal input.
  EXPECT_EQ(out[3], 16384);
  EXPECT_EQ(out[4], 16383);
}

TEST(AudioBufferTest, FreshDeviceFormatAndRingCapacity) {
  auto* device = new AudioDeviceWaveOut();
  AudioFormat format;
  std::uint32_t capacity = 0;
  device->GetFormat(&format, &capacity);
  EXPECT_EQ(format.channels, 2u);
  EXPECT_EQ(format.rate, 48000u);
  EXPECT_EQ(format.bits, 16u);
  EXPECT_EQ(format.bytesPerSample, 2u);
  EXPECT_EQ(format.sampleType, 3u);
  EXPECT_EQ(capacity, 131072u);
  device->Release();
}

TEST(AudioBufferTest, RegionThatWrapsComesInTwoParts) {
  auto* device = new TestAudioDevice(48000, 2);
  RingRegion region;
  // Starts 100 frames before the end of the ring, leaving 150 of the 250 for its beginning. The
  // second position stays absolute, 131072 rather than 0.
  device->LockRegion(131072 - 100, 250, &region);
  EXPECT_EQ(region.firstFrames, 100u);
  EXPECT_EQ(region.secondFrames, 150u);
  EXPECT_EQ(region.secondPosition, 131072);
  EXPECT_EQ(region.firstFrames + region.secondFrames, 250u);
  device->UnlockRegion();
  // Five whole rings plus 7 lands on slot 7, where ten frames fit without wrapping, so there is no
  // second part.
  device->LockRegion(5 * 131072 + 7, 10, &region);
  EXPECT_EQ(region.firstFrames, 10u);
  EXPECT_EQ(region.second, nullptr);
  device->UnlockRegion();
  // Six channels do not divide the ring: frames still never straddle its end.
  auto* six = new TestAudioDevice(48000, 6);
  std::uint32_t capacity = 0;
  six->GetFormat(nullptr, &capacity);
  // The ring holds 262144 samples, which gives 43690 whole frames of six channels with 4 samples
  // left over.
  EXPECT_EQ(capacity, 262144u / 6);
  six->LockRegion(capacity - 1, 2, &region);
  EXPECT_EQ(region.firstFrames, 1u);
  EXPECT_EQ(region.secondFrames, 1u);
  six->UnlockRegion();
  six->Release();
  device->Release();
}

// Counts the format, start and stop calls and keeps each reported span with its first sample.
// Samples reads both positions without a null check, so it suits only a caller that passes them.
struct RecordingSink : notification_t {
  std::vector<std::pair<std::int64_t, std::int64_t>> played;
  std::vector<float> firstSamples;
  int formats = 0, started = 0, stopped = 0;
  std::int32_t FormatChanged(std::uint32_t, const AudioFormat*) override { return ++formats, 0; }
  std::int32_t Started(std::uint32_t) override { return ++started, 0; }
  std::int32_t Samples(std::uint32_t, const float* samples, std::uint32_t frames, const position_t* start,
                       const position_t* end, std::uint32_t) override {
    played.emplace_back(start->frame, end->frame);
    if (frames > 0) firstSamples.push_back(samples[0]);
    return 0;
  }
  std::int32_t Stopped(std::uint32_t) override { return ++stopped, 0; }
};

TEST(AudioBufferTest, RenderThenRecycleReportsPlayedPartsAndSilencesThem) {
  auto* device = new TestAudioDevice(48000, 2);
  RecordingSink sink;
  device->SetNotification(&sink, 7);
  // Setting the sink announces the current format at once, before anything is played.
  EXPECT_EQ(sink.formats, 1);
  std::vector<std::int16_t> out(2 * 131072);
  // Brings the read position to the ring's last frame, so that the next two frames lie on either
  // side of the wrap. Recycling from 0 reports this stretch as the first entry in `played`.
  device->RenderInt16(out.data(), 131071);
  device->RecyclePlayed(0);
  // Markers at the ring's last frame and, one frame on, its first.
  RingRegion region;
  device->LockRegion(131071, 2, &region);
  region.first[0] = 0.25f;
  region.second[0] = -0.25f;
  device->UnlockRegion();

  // RecyclePlayed needs the position from before the render, since rendering moves it on.
  const std::int64_t old = device->GetReadPosition();
  device->RenderInt16(out.data(), 2);
  // Each side of the wrap is two samples, converted one by one.
  EXPECT_EQ(out[0], 8191);
  // Index 2 is the left sample of the second frame. 0.25 * 32767 is 8191.75, which truncates to
  // 8191, and the negative marker truncates toward zero as well.
  EXPECT_EQ(out[2], -8191);
  device->RecyclePlayed(old);
  // One span comes from the first recycle and two from the second, which is split where the ring
  // wraps.
  ASSERT_EQ(sink.played.size(), 3u);
  EXPECT_EQ(sink.played[1].first, 131071);
  EXPECT_EQ(sink.played[1].second, 131072);
  EXPECT_EQ(sink.played[2].first, 131072);
  EXPECT_EQ(sink.played[2].second, 131073);
  EXPECT_FLOAT_EQ(sink.firstSamples[1], 0.25f);
  EXPECT_FLOAT_EQ(sink.firstSamples[2], -0.25f);
  // Played frames are silent afterwards.
  EXPECT_EQ(device->Read(131071, 2, 0), (std::vector<float>{0.0f, 0.0f}));
  device->Release();
}

TEST(CreateAudioDeviceTest, PrefixPicksTheDevice) {
  struct Case {
    std::u16string name;
    bool waveOut;
  };
  // The prefix is matched whatever its case, and text after "@wave:" does not matter. "@wav" is
  // cut short and "speakers" has no prefix, so both are refused.
  const Case cases[] = {{u"", true},
                        {u"@wave:", true},
                        {u"@WAVE:anything", true},
                        {u"@Wave:", true},
                        {u"@asio:Nothing Here", false},
                        {u"speakers", false},
                        {u"@wav", false}};
  for (const Case& c : cases) {
    AudioDevice* device = new AudioDeviceWaveOut();  // whatever is in the slot goes
    const std::int32_t result = CreateAudioDevice(c.name, &device);
    if (c.waveOut) {
      EXPECT_EQ(result, 0);
      EXPECT_NE(dynamic_cast<AudioDeviceWaveOut*>(device), nullptr);
      device->Release();
    } else {
      // An ASIO driver that is not there fails with the ASIO open's own
      // code; an unknown prefix with 0x80004005.
      if (c.name.starts_with(u"@asio:")) {
        EXPECT_LT(result, 0);
      } else {
        EXPECT_EQ(result, com::E_FAIL);
      }
      // The slot held a device before the call, so null here shows that a failure clears it, and
      // there is nothing left to release.
      EXPECT_EQ(device, nullptr);
    }
  }
}

}  // namespace
}  // namespace qd::audio
