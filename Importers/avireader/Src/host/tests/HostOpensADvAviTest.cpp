// A DV AVI opened as the program opens a clip: the media layer's start loads
// avireader.cvm and the import library's factory makes the clip's media
// information through the file importer and the plug-in. The length, rate,
// size and sound a crew sees in the project all come from the plug-in's
// answers, judged here by ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "WriterTestSupport.h"
#include "base/UiQueue.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

struct AviCase {
  const char* name;
  bool ntsc;
  bool type1;  // the program's type-1 writer; else ffmpeg's own AVI (type 2)
};

// Makes the case's file and answers its path, or empty.
std::string MakeAvi(const AviCase& c) {
  const writertest::DvFixture dv = writertest::MakeDvFixture({c.name, c.ntsc, 0.6, true, "", ""});
  if (!dv.ok()) return {};
  const std::string avi = kelvra::testkit::TempPath(std::string(c.name) + ".avi");
  if (!c.type1) {
    const bool made = kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + Quote(dv.path) +
                                                  " -map 0:v -map 0:a -c copy -f avi " + Quote(avi));
    return made ? avi : std::string();
  }
  writertest::RecordingCallback cb(c.name);
  qd::mediaio::DVAVIType1Writer writer(u"", 0);
  writer.SetCallback(&cb);
  for (const auto& f : dv.frames)
    if (writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false) < 0) return {};
  if (writer.Close() < 0) return {};
  std::filesystem::copy_file(cb.Path(), avi, std::filesystem::copy_options::overwrite_existing);
  return avi;
}

// A rational "n/d" of ffprobe's as a frame rate.
yulmediatypes::FrameRate RateOf(const std::string& rational) {
  const std::size_t slash = rational.find('/');
  const long long num = std::stoll(rational.substr(0, slash));
  const long long den = slash == std::string::npos ? 1 : std::stoll(rational.substr(slash + 1));
  return yulmediatypes::FrameRate(num, den);
}

template <class I>
KWB::InterfaceRef<I> Face(const KWB::InterfaceRef<KWB::KWBUnknown>& object, const com::GUID& iid) {
  void* face = nullptr;
  if (!object || object->QueryInterface(iid, &face) != 0) return {};
  return KWB::InterfaceRef<I>::Adopt(static_cast<I*>(face));
}

class HostOpensADvAviTest : public ::testing::TestWithParam<AviCase> {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    const std::string plugins = kelvra::testkit::TempPath("avi-open-plugins");
    const std::string prefs = kelvra::testkit::TempPath("avi-open-prefs");
    fs::create_directories(plugins);
    fs::create_directories(prefs);
    fs::copy_file(KELVRA_AVIREADER_PLUGIN, fs::path(plugins) / "avireader.cvm",
                  fs::copy_options::overwrite_existing);
    setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
    setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
    setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("avi-open-docs").c_str(), 1);
  }
};

TEST_P(HostOpensADvAviTest, TheMediaInformationHasTheClipsLengthRateSizeAndSound) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg missing";
  const AviCase& c = GetParam();
  const std::string avi = MakeAvi(c);
  ASSERT_FALSE(avi.empty());
  const std::string probe = writertest::FfprobeJson(avi, "-count_frames");
  const long long frames = std::stoll(writertest::JsonValue(probe, "nb_read_frames", 0));
  const yulmediatypes::FrameRate rate = RateOf(writertest::JsonValue(probe, "r_frame_rate", 0));
  const TickTime ticksPerFrame = rate.GetTicksPerFrame();
  const int width = std::stoi(writertest::JsonValue(probe, "width"));
  const int height = std::stoi(writertest::JsonValue(probe, "height"));
  const double sampleRate = std::stod(writertest::JsonValue(probe, "sample_rate"));
  const int channels = std::stoi(writertest::JsonValue(probe, "channels"));
  ASSERT_GT(frames, 0);

  {
    kelvra::mezzanine::CBInitializer start;
    base::UiQueue::Get().Drain();
    auto factory = QV::ImporterFactory::Instance();
    yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{};
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    const std::u16string path(avi.begin(), avi.end());
    ASSERT_EQ(factory->CreateMediaInfo(path, QV::ImporterInterpretation{video, audio, rect, aspect}, false,
                                       &outByte, &info, data, options, false),
              0);
    ASSERT_TRUE(info);
    const yulcore::utility::Guid videoType(YW::kMediaType_Video), audioType(YW::kMediaType_Audio);
    ASSERT_EQ(info->GetStreamCount(videoType), 1);
    ASSERT_GE(info->GetStreamCount(audioType), 1);

    auto videoStream = Face<YW::ISource>(info->GetStream(videoType, 0), YW::kIID_ISource);
    ASSERT_TRUE(videoStream);
    EXPECT_EQ(videoStream->GetSourceState(), YW::kSourceState_Normal);
    EXPECT_EQ(videoStream->GetFrameRate().GetTicksPerFrame(), ticksPerFrame);
    EXPECT_EQ(videoStream->GetDuration(), frames * ticksPerFrame);

    KWB::InterfaceRef<KWB::KWBUnknown> source;
    ASSERT_GE(info->GetSource(videoType, 0, {}, rate, u"", source), 0);
    auto videoSource = Face<JQ::Deprecated::IVideoSource>(source, JQ::Deprecated::kIID_IVideoSource);
    ASSERT_TRUE(videoSource);
    EXPECT_EQ(videoSource->GetFrameBounds(), (JQ::FrameRect{0, 0, width, height}));

    const KWB::InterfaceRef<KWB::KWBUnknown> sound = info->GetStream(audioType, 0);
    auto audioStream = Face<YW::ISource>(sound, YW::kIID_ISource);
    ASSERT_TRUE(audioStream);
    // The sound lasts as long as the picture.
    EXPECT_EQ(audioStream->GetDuration(), frames * ticksPerFrame);
    auto audioSource = Face<KZ::IAudioSource>(sound, KZ::kIID_IAudioSource);
    ASSERT_TRUE(audioSource);
    EXPECT_NEAR(audioSource->GetSampleRate().GetFramesPerSecond(), sampleRate, 0.01);
    ASSERT_EQ(channels, 2);
    EXPECT_EQ(audioSource->GetChannelType(), YW::kAudioChannelType_Stereo);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Takes, HostOpensADvAviTest,
                         ::testing::Values(AviCase{"host_pal_type2", false, false},
                                           AviCase{"host_ntsc_type2", true, false},
                                           AviCase{"host_pal_type1", false, true},
                                           AviCase{"host_ntsc_type1", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
