// A P2 shot's sound drawn as the Field Monitor's peak strip asks for it: the
// media layer started as the program starts it (peak files on), the shot
// of two clips opened through the file importer and the plug-in, and the
// waveform of the audio source the importer hands out for its sound asked
// for one point a strip column over the whole shot. Judged against
// ffmpeg's decode of the clips' first sound channel: every column is drawn,
// and the loudest and quietest points are the sound's own. Once the
// source's peak file is made on the audio source queue, a new waveform
// draws the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "PeakFiles.h"
#include "Soundmill/AudioSource.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::Face;
using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;

// The strip's columns.
constexpr std::uint32_t kPoints = 1024;

std::vector<float> DecodedSound(const std::string& path) {
  const std::string bytes = RunTool("ffmpeg -nostdin -v error -i " + Quote(path) + " -f f32le -ac 1 -");
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

std::int16_t Packed(float value) {
  return static_cast<std::int16_t>(std::nearbyint(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

// Asks `source`'s waveform for the strip's points over `duration` and
// waits (polling, at most 30 s) until every point is there; the points of
// the first channel, empty when they never all came.
std::vector<std::uint32_t> StripPoints(KZ::IAudioSource& source, yulmediatypes::TickTime duration) {
  KWB::InterfaceRef<KZ::IAudioWaveform> waveform = source.GetWaveform();
  if (!waveform) return {};
  auto generator =
      Face<KZ::IAudioWaveformGenerator>(waveform->GetWaveformObject(), KZ::kIID_IAudioWaveformGenerator);
  if (!generator) return {};
  KWB::InterfaceRef<KZ::IAudioWaveformBuffer> buffer = generator->CreateWaveformBuffer(kPoints, 1);
  generator->RequestWaveform(0, duration, buffer);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (buffer->GetValidPointCount() < kPoints && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  buffer->SetWanted(false);
  if (buffer->GetValidPointCount() < kPoints || buffer->GetChannels().empty()) return {};
  return buffer->GetChannels()[0];
}

TEST(HostDrawsAP2ShotsSoundTest, TheStripsWaveformOfAShotOfTwoClipsDrawsItsSound) {
  ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2-strip");
  const std::string cards = kelvra::testkit::TempPath("strip-cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));
  const std::string contents = cards + "/span-pal/CARD/CONTENTS/";
  std::vector<float> sound = DecodedSound(contents + "AUDIO/0050SP00.MXF");
  const std::vector<float> second = DecodedSound(contents + "AUDIO/0051SP00.MXF");
  sound.insert(sound.end(), second.begin(), second.end());
  ASSERT_EQ(sound.size(), 35u * 1920u);
  const auto [quietest, loudest] = std::minmax_element(sound.begin(), sound.end());

  HostClip clip(contents + "VIDEO/0050SP.MXF");
  ASSERT_EQ(clip.Result(), 0);
  // The media layer's start turns peak files off, as the program's does;
  // this case follows the source that makes one.
  QV::SuppressPeakFileGeneration(false);
  auto stream = Face<KZ::IAudioSource>(clip.Stream(YW::kMediaType_Audio), KZ::kIID_IAudioSource);
  ASSERT_TRUE(stream);
  // The player's road: the importer's source of the stream at its own rate.
  KWB::InterfaceRef<KWB::KWBUnknown> made;
  ASSERT_GE(clip.Info()->GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, {},
                                   stream->GetSampleRate(), u"", made),
            0);
  auto source = Face<KZ::IAudioSource>(made, KZ::kIID_IAudioSource);
  ASSERT_TRUE(source);
  auto timed = Face<YW::ISource>(made, YW::kIID_ISource);
  ASSERT_TRUE(timed);
  const yulmediatypes::TickTime duration = timed->GetDuration();
  EXPECT_EQ(duration, 35 * yulmediatypes::kTicksPerSecond / 25);

  auto judge = [&](const std::vector<std::uint32_t>& points) {
    ASSERT_EQ(points.size(), kPoints) << "the strip's points never all came";
    std::size_t drawn = 0;
    std::int16_t maximum = INT16_MIN, minimum = INT16_MAX;
    for (const std::uint32_t point : points) {
      const auto high = static_cast<std::int16_t>(point & 0xFFFF),
                 low = static_cast<std::int16_t>(point >> 16);
      drawn += high > low ? 1 : 0;
      maximum = std::max(maximum, high);
      minimum = std::min(minimum, low);
    }
    EXPECT_EQ(drawn, kPoints);
    EXPECT_NEAR(maximum, Packed(*loudest), 1);
    EXPECT_NEAR(minimum, Packed(*quietest), 1);
  };
  {
    SCOPED_TRACE("while the peak file is being made");
    judge(StripPoints(*source, duration));
  }
  auto file = Face<KZ::IAudioSourceFile>(made, KZ::kIID_IAudioSourceFile);
  ASSERT_TRUE(file);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!file->IsFinished(false) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(file->IsFinished(false));
  EXPECT_FALSE(file->GetPeakFilePath().empty());
  {
    SCOPED_TRACE("from the peak file");
    judge(StripPoints(*source, duration));
  }
}

}  // namespace
