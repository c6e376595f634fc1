// A DV AVI opened as the program opens a clip: the media layer's start loads
// avireader.cvm and the import library's factory makes the clip's media
// information through the file importer and the plug-in. The length, rate,
// size and sound a crew sees in the project all come from the plug-in's
// answers, judged here by ffprobe; the frames a player fetches through the
// host are the file's own DV frames and decode as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "ImporterFrame/testing/HostTakeXmp.h"
#include "ImporterFrame/testing/HostTrim.h"
#include "IngesthubInitialize.h"
#include "Pictline/FrameLayout.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using ImporterFrame::testing::Face;
using ImporterFrame::testing::FetchFrameBytes;
using ImporterFrame::testing::HostClip;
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

// Records a PAL DV take at 10:20:30:00 through the program's type-2 writer
// (its time chunks and its XMP chunk); its path, or empty.
std::string RecordTake(const char* name) {
  const writertest::DvFixture dv = writertest::MakeDvFixture({name, false, 0.4, true, "10:20:30:00", ""});
  if (!dv.ok()) return {};
  writertest::RecordingCallback cb(name);
  qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
  writer.SetCallback(&cb);
  for (const auto& f : dv.frames)
    if (writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false) < 0) return {};
  return writer.Close() < 0 ? std::string() : cb.Path();
}

class HostOpensADvAviTest : public ::testing::TestWithParam<AviCase> {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-open");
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
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& info = clip.Info();
    ASSERT_TRUE(info);
    const yulcore::utility::Guid videoType(YW::kMediaType_Video), audioType(YW::kMediaType_Audio);
    ASSERT_EQ(info->GetStreamCount(videoType), 1);
    ASSERT_GE(info->GetStreamCount(audioType), 1);

    auto videoStream = Face<YW::ISource>(info->GetStream(videoType, 0), YW::kIID_ISource);
    ASSERT_TRUE(videoStream);
    EXPECT_EQ(videoStream->GetSourceState(), YW::kSourceState_Normal);
    EXPECT_EQ(videoStream->GetFrameRate().GetTicksPerFrame(), ticksPerFrame);
    EXPECT_EQ(videoStream->GetDuration(), frames * ticksPerFrame);

    auto videoSource = clip.VideoSource(rate);
    ASSERT_TRUE(videoSource);
    EXPECT_EQ(videoSource->GetFrameBounds(), (JQ::FrameRect{0, 0, width, height}));
    // The frames' own 4:3 DV aspect, kept by the host, not a square guess.
    EXPECT_EQ(videoSource->GetPixelAspectRatio(),
              c.ntsc ? yulmediatypes::kPixelAspectRatio_DVNTSC : yulmediatypes::kPixelAspectRatio_DVPAL);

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

// The program reads the length of a file its media bin cannot open as
// below: the source of picture stream 0 asked at no rate of its own, its
// length and rate from that source.
TEST_P(HostOpensADvAviTest, ASourceAskedAtNoRateHasTheClipsLengthAndRate) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg missing";
  const AviCase& c = GetParam();
  const std::string avi = MakeAvi(c);
  ASSERT_FALSE(avi.empty());
  const std::string probe = writertest::FfprobeJson(avi, "-count_frames");
  const long long frames = std::stoll(writertest::JsonValue(probe, "nb_read_frames", 0));
  const TickTime ticksPerFrame = RateOf(writertest::JsonValue(probe, "r_frame_rate", 0)).GetTicksPerFrame();
  {
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    ASSERT_GE(clip.Info()->GetSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, {},
                                     yulmediatypes::kFrameRate_Zero, u"", source),
              0);
    auto pictures = Face<JQ::Deprecated::IVideoSource>(source, JQ::Deprecated::kIID_IVideoSource);
    auto stream = Face<YW::ISource>(source, YW::kIID_ISource);
    ASSERT_TRUE(pictures);
    ASSERT_TRUE(stream);
    EXPECT_EQ(pictures->GetFrameRate().GetTicksPerFrame(), ticksPerFrame);
    EXPECT_EQ(stream->GetDuration(), frames * ticksPerFrame);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

TEST_P(HostOpensADvAviTest, EveryFrameReachesThePlayerAsStoredAndDecodesAsFfmpegDecodesIt) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const AviCase& c = GetParam();
  const std::string avi = MakeAvi(c);
  ASSERT_FALSE(avi.empty());
  const std::string packets = avi + ".dv", decoded = avi + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) +
                                          " -map 0:v -c copy -f rawvideo " + Quote(packets)));
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) +
                                          " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> stored = kelvra::testkit::ReadBytes(packets);
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  const int width = 720, height = c.ntsc ? 480 : 576;
  const std::size_t dvBytes = c.ntsc ? 120000 : 144000, bgraBytes = std::size_t{720} * height * 4;
  const std::size_t frames = stored.size() / dvBytes;
  ASSERT_GT(frames, 2u);
  ASSERT_EQ(pictures.size(), frames * bgraBytes);
  {
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    const yulmediatypes::FrameRate rate =
        c.ntsc ? yulmediatypes::kFrameRate_VideoNTSC : yulmediatypes::kFrameRate_VideoPAL;
    auto source = clip.VideoSource(rate);
    ASSERT_TRUE(source);
    // The format a player takes first is the file's DV.
    const yulmediatypes::PixelFormat dvFormat = ImporterFrame::testing::FirstOfferedFormat(*source);
    std::int32_t w = 0, h = 0;
    std::int64_t bytes = 0;
    ASSERT_TRUE(PQ::GetDVFrameSize(dvFormat, &w, &h, &bytes));
    ASSERT_EQ(static_cast<std::size_t>(bytes), dvBytes);
    for (std::size_t n = 0; n < frames; ++n) {
      SCOPED_TRACE(n);
      const TickTime time = static_cast<TickTime>(n) * rate.GetTicksPerFrame();
      const std::vector<std::uint8_t> dv = FetchFrameBytes(*source, dvFormat, width, height, time);
      ASSERT_EQ(dv.size(), dvBytes);
      EXPECT_TRUE(
          std::equal(dv.begin(), dv.end(), stored.begin() + static_cast<std::ptrdiff_t>(n * dvBytes)));
    }
    // Asked in BGRA, the host decodes the plug-in's frame; first, middle, last.
    for (const std::size_t n : {std::size_t{0}, frames / 2, frames - 1}) {
      SCOPED_TRACE(n);
      const TickTime time = static_cast<TickTime>(n) * rate.GetTicksPerFrame();
      const std::vector<std::uint8_t> bgra =
          FetchFrameBytes(*source, YW::kPixelFormat_BGRA_4444_8u, width, height, time);
      ASSERT_EQ(bgra.size(), bgraBytes);
      EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * bgraBytes, bgraBytes), 45.0);
    }
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// A take of the program's recorder carries its start timecode, reel name and
// comment in private chunks: the clip the host makes shows them.
TEST(HostOpensARecordedTake, ItsReelCommentAndTimecodeComeFromItsChunks) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-take-chunks");
  const std::string take = RecordTake("host_chunks");
  ASSERT_FALSE(take.empty());
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    // The host's file importer behind the clip's media information.
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    const QV::FileImporter::LoggingInfo logging = importer->GetLoggingInfo();
    EXPECT_EQ(logging.tapeName, u"Untitled Tape");
    EXPECT_EQ(logging.altTapeName, u"Untitled Tape");
    EXPECT_EQ(logging.logComment, u"Recorded with Vostrel Kelvra");
    EXPECT_EQ(logging.startTime, (10 * 3600 + 20 * 60 + 30) * yulmediatypes::kTicksPerSecond);
    // A private chunk as a metadata block, by its four characters.
    std::vector<std::uint8_t> block;
    ASSERT_GE(importer->ReadMetadataBlock({}, 0x636D6E74u /* 'cmnt' */, &block), 0);
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "Recorded with Vostrel Kelvra");
    // The clip's properties text carries the plug-in's details.
    std::vector<std::u16string> lines;
    importer->GetAnalysisLines({}, 0, yulmediatypes::FrameRate(48000, 1), lines, false, {}, 0, 0, false);
    const auto has = [&lines](const std::u16string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(u"AVI File details:"));
    EXPECT_TRUE(has(u"Timecode: 10;20;30;00"));
    EXPECT_TRUE(has(u"Reel name: Untitled Tape"));
    EXPECT_TRUE(has(u"There are 10 keyframes."));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// A project trim of a recorded take: the plug-in writes the range to a new
// AVI, and the host gives that copy the take's timecode moved on by the in
// point, its reel and comment. exiftool reads them in the copy's XMP.
TEST(HostOpensARecordedTake, ATrimmedCopyStartsAtTheTimecodeOfItsFirstFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("exiftool"))
    GTEST_SKIP() << "ffmpeg or exiftool missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-take-trim");
  const std::string take = RecordTake("host_trim");
  ASSERT_FALSE(take.empty());
  const std::string copy = kelvra::testkit::TempPath("host_trim-cut.avi");
  const TickTime frame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  ASSERT_EQ(ImporterFrame::testing::TrimThroughTheProject(take, copy, 4 * frame, 4 * frame), 0);
  // The library's stop has written what it queued.
  EXPECT_EQ(ingesthub::StartCount(), 0);
  EXPECT_EQ(kelvra::testkit::RunTool("exiftool -s -s -XMP-xmpDM:StartTimecodeTimeValue -XMP-xmpDM:TapeName "
                                     "-XMP-xmpDM:LogComment " +
                                     Quote(copy)),
            "StartTimecodeTimeValue: 10:20:30:04\nTapeName: Untitled Tape\n"
            "LogComment: Recorded with Vostrel Kelvra\n");
  EXPECT_EQ(kelvra::testkit::RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames -of csv=p=0 " +
                                     Quote(copy)),
            "4\n");
}

// Takes of the program's recorder, both AVI types, opened through the host
// with metadata writes allowed: the document id the host makes for a take
// without one and the crew's reel and timecode go into the file itself.
// exiftool reads them there beside the recorder's shot name, ffprobe still
// reads every frame, and the take opened again keeps its id.
TEST(HostOpensARecordedTake, ExiftoolReadsTheReelTimecodeAndRepairedIdWrittenIntoTheTake) {
  for (const char* tool : {"ffmpeg", "ffprobe", "exiftool"})
    if (!kelvra::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-take-xmp");
  for (const bool type1 : {true, false}) {
    SCOPED_TRACE(type1 ? "type 1" : "type 2");
    const std::string name = type1 ? "host_xmp1" : "host_xmp2";
    const writertest::DvFixture dv = writertest::MakeDvFixture({name, false, 0.4, true, "", ""});
    ASSERT_TRUE(dv.ok());
    writertest::RecordingCallback cb(name);
    std::unique_ptr<qd::mediaio::DVAVIWriter> writer;
    if (type1)
      writer = std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0);
    else
      writer = std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false);
    writer->SetCallback(&cb);
    writer->SetXMP(ImporterFrame::testing::kRecorderTakePacket);
    for (const auto& f : dv.frames)
      ASSERT_GE(writer->WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false), 0);
    ASSERT_GE(writer->Close(), 0);
    const std::string take = cb.Path();

    ImporterFrame::testing::ExpectLoggingWrittenIntoTake({take, take, "dvvideo", true});
  }
}

// The host's trim of a clip goes through the plug-in: the copy holds the
// range's packets as ffmpeg reads them.
TEST_P(HostOpensADvAviTest, TheHostsTrimCopiesTheRangesFrames) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const AviCase& c = GetParam();
  const std::string avi = MakeAvi(c);
  ASSERT_FALSE(avi.empty());
  const std::string copy = kelvra::testkit::TempPath(std::string(c.name) + "-trimmed.avi");
  const auto hashes = [](const std::string& path) {
    std::vector<std::string> lines;
    std::string text = kelvra::testkit::RunTool("ffmpeg -nostdin -v error -i " + Quote(path) +
                                                " -map 0:v -c copy -f framemd5 -");
    for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      if (!line.empty() && line[0] != '#') lines.push_back(line.substr(line.rfind(',') + 1));
    }
    return lines;
  };
  {
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->CanTrim());
    const TickTime frame = (c.ntsc ? yulmediatypes::kFrameRate_VideoNTSC : yulmediatypes::kFrameRate_VideoPAL)
                               .GetTicksPerFrame();
    ASSERT_EQ(importer->TrimThroughPlugin(yulcore::ToUTF16(copy), 2 * frame, 8 * frame, {}, true, true,
                                          nullptr, nullptr),
              0);
  }
  const std::vector<std::string> all = hashes(avi), cut = hashes(copy);
  ASSERT_GE(all.size(), 10u);
  EXPECT_EQ(cut, std::vector<std::string>(all.begin() + 2, all.begin() + 10));
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Takes, HostOpensADvAviTest,
                         ::testing::Values(AviCase{"host_pal_type2", false, false},
                                           AviCase{"host_ntsc_type2", true, false},
                                           AviCase{"host_pal_type1", false, true},
                                           AviCase{"host_ntsc_type1", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
