// Compressed sound of ffmpeg's AVI files through the plug-in file: µ-law,
// A-law, Microsoft and IMA ADPCM and GSM 6.10 converted to 16-bit PCM, as
// ffmpeg decodes them, from any position; compressed sound that cannot be
// copied as samples is refused by the trim check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AviPlugin.h"
#include "ImporterSDK.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using avitest::Plugin;
using ImporterFrame::testing::At;
using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

struct AcmCase {
  const char* name;
  const char* codec;
  int rate;
  int channels;
  int tolerance;  // in 16-bit steps
};

std::string SoundFile(const AcmCase& c) {
  return SharedFile(std::string("acm-") + c.name + ".avi", [&](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i \"sine=frequency=440:sample_rate=" + std::to_string(c.rate) +
        "\" -f lavfi -i \"sine=frequency=1000:sample_rate=" + std::to_string(c.rate) +
        "\" -filter_complex amerge=inputs=2 -t 1.3 -ac " + std::to_string(c.channels) + " -c:a " + c.codec +
        " -f avi " + Quote(out));
  });
}

// ffmpeg's decode of the file's sound, interleaved 16-bit.
std::vector<std::int16_t> FfmpegSound(const std::string& path) {
  const std::string out = path + ".s16";
  if (!RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -f s16le " + Quote(out))) return {};
  const std::vector<std::uint8_t> bytes = ReadBytes(out);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// `count` sample frames from `position`, as 16-bit values (x × 32767).
std::vector<std::int16_t> PluginSound(Plugin& plugin, void* instance, int channels, std::int64_t position,
                                      std::int32_t count, std::int32_t* result) {
  std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(count, 7.0f));
  std::vector<float*> buffers;
  for (auto& p : planes) buffers.push_back(p.data());
  ImporterAudioRecord audio{};
  audio.privateData = instance;
  audio.position = position;
  audio.frameCount = count;
  audio.channels = buffers.data();
  *result = plugin.Call(ImportSelector::ImportAudio, nullptr, &audio);
  std::vector<std::int16_t> samples;
  for (std::int32_t f = 0; f < count; ++f)
    for (int c = 0; c < channels; ++c)
      samples.push_back(static_cast<std::int16_t>(std::lround(planes[c][f] * 32767.0f)));
  return samples;
}

class AcmSoundTest : public ::testing::TestWithParam<AcmCase> {};

TEST_P(AcmSoundTest, ConvertedSoundIsFfmpegsDecodeFromAnyPosition) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const AcmCase& c = GetParam();
  const std::string path = SoundFile(c);
  ASSERT_FALSE(path.empty());
  const std::vector<std::int16_t> expected = FfmpegSound(path);
  ASSERT_FALSE(expected.empty());

  Plugin plugin;
  void* instance = plugin.Open(path);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Channels), c.channels);
  EXPECT_EQ(At<float>(info.bytes, kCvFileInfo_SampleRate), static_cast<float>(c.rate));
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_SampleType), 12);
  const auto frames = At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames);
  EXPECT_EQ(frames, static_cast<std::int64_t>(expected.size()) / c.channels);

  const auto compare = [&](std::int64_t position, std::int32_t count) {
    std::int32_t result = -1;
    const std::vector<std::int16_t> got = PluginSound(plugin, instance, c.channels, position, count, &result);
    EXPECT_EQ(result, 0);
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(position) * static_cast<std::size_t>(c.channels) + i;
      const int want = at < expected.size() ? expected[at] : 0;
      worst = std::max(worst, std::abs(got[i] - want));
    }
    EXPECT_LE(worst, c.tolerance) << "from " << position;
  };
  compare(0, static_cast<std::int32_t>(frames));
  // Backwards, across a unit's end, and again where the last read ended.
  compare(frames / 2, 3000);
  compare(1000, 5000);
  compare(6000, 700);
  compare(6700, 100);
  // The host reads on where the last run ended with a negative position.
  {
    std::int32_t result = -1;
    const std::vector<std::int16_t> next = PluginSound(plugin, instance, c.channels, -1, 200, &result);
    EXPECT_EQ(result, 0);
    const std::vector<std::int16_t> there = PluginSound(plugin, instance, c.channels, 6800, 200, &result);
    EXPECT_EQ(next, there);
    // Also when the host quiets the file between two reads (it reopens
    // at the next one).
    PluginSound(plugin, instance, c.channels, 3000, 500, &result);
    EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
    const std::vector<std::int16_t> after = PluginSound(plugin, instance, c.channels, -1, 200, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, PluginSound(plugin, instance, c.channels, 3500, 200, &result));
  }

  // Compressed sound cannot be copied as samples: no trim of it.
  ImporterTrimCheckRecord check{};
  check.privatedata = instance;
  check.duration = 100;
  check.keepAudio = 1;
  check.rateValue = c.rate;
  check.rateScale = 1;
  EXPECT_EQ(plugin.Call(ImportSelector::CheckTrim, &check, nullptr), 20);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

INSTANTIATE_TEST_SUITE_P(Formats, AcmSoundTest,
                         ::testing::Values(AcmCase{"mulaw", "pcm_mulaw", 48000, 2, 0},
                                           AcmCase{"alaw", "pcm_alaw", 44100, 2, 0},
                                           AcmCase{"adpcm_ms", "adpcm_ms", 48000, 2, 1},
                                           AcmCase{"adpcm_ima_wav", "adpcm_ima_wav", 32000, 2, 1},
                                           AcmCase{"adpcm_ima_wav_mono", "adpcm_ima_wav", 22050, 1, 1},
                                           AcmCase{"gsm_ms", "libgsm_ms", 8000, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// MPEG sound is refused: the file opens to nothing (8).
TEST(AcmSoundEdges, MpegSoundIsRefused) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = SharedFile("acm-mp2.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.5 -c:a mp2 -f "
        "avi " +
        Quote(out));
  });
  ASSERT_FALSE(path.empty());
  Plugin plugin;
  std::int32_t result = 0;
  EXPECT_EQ(plugin.Open(path, &result), nullptr);
  EXPECT_NE(result, 0);
}

}  // namespace
