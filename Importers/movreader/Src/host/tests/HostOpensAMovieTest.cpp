// A movie opened as the program opens a clip: the media layer's start loads
// movreader.cvm, and the import library's factory makes the clip's media
// information through the file importer and the plug-in. The host and the
// plug-in must agree on every record on the way: the streams, the picture's
// size, rate and aspect, the sound, and the frames a player fetches, which
// are the movie's own DV frames and decode as ffmpeg decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "ImporterFrame/testing/HostTakeXmp.h"
#include "IngesthubInitialize.h"
#include "Pictline/FrameLayout.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/Source.h"
#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;

// Ten frames of PAL DV with 0.4 s of stereo PCM, as a camera's movie, made
// with ffmpeg's further options `extra`; empty when ffmpeg cannot make it.
std::string Movie(const std::string& name = "take.mov", const std::string& extra = "") {
  return kelvra::testkit::SharedFile(name, [&](const std::string& movie) {
    const std::string dv = movie + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 "
               "-pix_fmt yuv420p -f dv " +
               Quote(dv)) &&
           RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(dv) +
                      " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.4 -map 0:v -map 1:a -c:v copy "
                      "-c:a pcm_s16le -ac 2 " +
                      extra + " -f mov " + Quote(movie));
  });
}

class HostOpensAMovieTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_MOVREADER_PLUGIN, "movreader.cvm", "open");
  }
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    movie_ = Movie();
    ASSERT_FALSE(movie_.empty());
  }
  std::string movie_;
};

TEST_F(HostOpensAMovieTest, TheFactoryMakesAMoviesMediaInformationThroughThePlugin) {
  {
    HostClip clip(movie_);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_TRUE(clip.Info());
    EXPECT_EQ(clip.Info()->GetMediaPath(), clip.Path());
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
    EXPECT_GE(clip.StreamCount(YW::kMediaType_Audio), 1);
    auto stream = clip.VideoSource(yulmediatypes::kFrameRate_VideoPAL);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, 720, 576}));
    // The DV frames' 4:3 aspect, kept by the host, not a square guess.
    EXPECT_EQ(stream->GetPixelAspectRatio(), yulmediatypes::kPixelAspectRatio_DVPAL);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

TEST_F(HostOpensAMovieTest, EveryFrameReachesThePlayerAsStoredAndDecodesAsFfmpegDecodesIt) {
  const std::string packets = movie_ + ".packets", decoded = movie_ + ".bgra";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(movie_) +
                         " -map 0:v -c copy -f rawvideo " + Quote(packets)));
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(movie_) +
                         " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> stored = kelvra::testkit::ReadBytes(packets);
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  constexpr std::size_t kDvBytes = 144000, kBgraBytes = std::size_t{720} * 576 * 4;
  ASSERT_EQ(stored.size(), 10 * kDvBytes);
  ASSERT_EQ(pictures.size(), 10 * kBgraBytes);
  {
    HostClip clip(movie_);
    ASSERT_EQ(clip.Result(), 0);
    auto source = clip.VideoSource(yulmediatypes::kFrameRate_VideoPAL);
    ASSERT_TRUE(source);
    // The format a player takes first is the movie's DV.
    const yulmediatypes::PixelFormat dvFormat = ImporterFrame::testing::FirstOfferedFormat(*source);
    std::int32_t width = 0, height = 0;
    std::int64_t bytes = 0;
    ASSERT_TRUE(PQ::GetDVFrameSize(dvFormat, &width, &height, &bytes));
    const auto fetch = [&](const yulmediatypes::PixelFormat& format, int n) {
      return ImporterFrame::testing::FetchFrameBytes(
          *source, format, 720, 576, n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame());
    };
    for (int n = 0; n < 10; ++n) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> dv = fetch(dvFormat, n);
      ASSERT_EQ(dv.size(), kDvBytes);
      EXPECT_TRUE(
          std::equal(dv.begin(), dv.end(), stored.begin() + static_cast<std::ptrdiff_t>(n * kDvBytes)));
    }
    for (const int n : {0, 5, 9}) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> bgra = fetch(YW::kPixelFormat_BGRA_4444_8u, n);
      ASSERT_EQ(bgra.size(), kBgraBytes);
      EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * kBgraBytes, kBgraBytes), 45.0);
    }
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// The recorder's own QuickTime takes opened as a clip: the Apple flavour
// with its DV frames as the writer was given them; the Avid flavour ('AVdv',
// a codec type the native reader leaves to the QuickTime server) with the
// server's pictures, which decode as ffmpeg decodes the take, and its sound.
TEST_F(HostOpensAMovieTest, TheRecordersTakesOpenWithTheirStreams) {
  for (const bool avid : {false, true}) {
    SCOPED_TRACE(avid ? "avid" : "apple");
    const writertest::DvFixture fx =
        writertest::MakeDvFixture({std::string("host-take-") + (avid ? "avid" : "apple"), false, 0.4, true});
    ASSERT_TRUE(fx.ok());
    writertest::RecordingCallback cb(std::string("host-take-") + (avid ? "avid" : "apple"));
    qttest::Options options;
    options.avid = avid;
    const std::string path = qttest::WriteMovie(fx.frames, cb, options);
    ASSERT_FALSE(path.empty());
    std::vector<std::uint8_t> pictures;
    constexpr std::size_t kBgraBytes = std::size_t{720} * 576 * 4;
    if (avid) {
      const std::string decoded = path + ".bgra";
      ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) +
                             " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
      pictures = kelvra::testkit::ReadBytes(decoded);
      ASSERT_EQ(pictures.size(), fx.frames.size() * kBgraBytes);
    }
    {
      HostClip clip(path);
      ASSERT_EQ(clip.Result(), 0);
      EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
      EXPECT_GE(clip.StreamCount(YW::kMediaType_Audio), 1);
      auto source = clip.VideoSource(yulmediatypes::kFrameRate_VideoPAL);
      ASSERT_TRUE(source);
      EXPECT_EQ(source->GetFrameBounds(), (JQ::FrameRect{0, 0, 720, 576}));
      // The DV frames' 4:3 PAL pixels, whichever reader decodes them.
      EXPECT_EQ(source->GetPixelAspectRatio(), yulmediatypes::kPixelAspectRatio_DVPAL);
      const yulmediatypes::PixelFormat offered = ImporterFrame::testing::FirstOfferedFormat(*source);
      for (std::size_t n = 0; n < fx.frames.size(); ++n) {
        SCOPED_TRACE(n);
        const yulmediatypes::TickTime time =
            static_cast<std::int64_t>(n) * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
        if (!avid) {
          EXPECT_TRUE(ImporterFrame::testing::FetchFrameBytes(*source, offered, 720, 576, time) ==
                      fx.frames[n]);
          continue;
        }
        EXPECT_EQ(offered, YW::kPixelFormat_BGRA_4444_8u);
        const std::vector<std::uint8_t> bgra =
            ImporterFrame::testing::FetchFrameBytes(*source, offered, 720, 576, time);
        ASSERT_EQ(bgra.size(), kBgraBytes);
        EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * kBgraBytes, kBgraBytes), 45.0);
      }
    }
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// A camera's reel name in UTF-8, with letters beyond ASCII, reaches the clip
// as the camera wrote it.
TEST_F(HostOpensAMovieTest, AReelNameBeyondAsciiReachesTheClipAsWritten) {
  const std::string movie = Movie("reel-utf8.mov", "-timecode 01:00:00:00 -metadata:s:v " +
                                                       Quote("reel_name=Bobine \xC3\xA9 \xE5\x8D\xB7"));
  ASSERT_FALSE(movie.empty());
  HostClip clip(movie);
  ASSERT_EQ(clip.Result(), 0);
  auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
  ASSERT_NE(importer, nullptr);
  EXPECT_EQ(importer->GetTapeName(), u"Bobine \u00E9 \u5377");
}

// The recorder's QuickTime takes opened through the host with metadata
// writes allowed: the document id the host makes for a take without one and
// the crew's reel and timecode go into the movie itself. exiftool reads them
// beside the recorder's shot name, ffprobe still reads every frame, and the
// take opened again keeps its id.
TEST_F(HostOpensAMovieTest, ExiftoolReadsTheReelTimecodeAndRepairedIdWrittenIntoTheTake) {
  for (const char* tool : {"ffprobe", "exiftool"})
    if (!kelvra::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  for (const bool avid : {false, true}) {
    SCOPED_TRACE(avid ? "avid" : "apple");
    const std::string name = std::string("host-xmp-") + (avid ? "avid" : "apple");
    const writertest::DvFixture fx = writertest::MakeDvFixture({name, false, 0.4, true});
    ASSERT_TRUE(fx.ok());
    writertest::RecordingCallback cb(name);
    qttest::Options options;
    options.avid = avid;
    options.xmp = ImporterFrame::testing::kRecorderTakePacket;
    const std::string take = qttest::WriteMovie(fx.frames, cb, options);
    ASSERT_FALSE(take.empty());

    ImporterFrame::testing::ExpectLoggingWrittenIntoTake({take, take, "dvvideo", true});
  }
}

// A camera's H.264 movie with AAC sound opens as a clip: the QuickTime
// server decodes its pictures, which reach a player as ffmpeg decodes them,
// and its sound is read in order.
// A camera's H.264 movie with AAC sound: both are the QuickTime server's.
std::string CameraH264() {
  return kelvra::testkit::SharedFile("camera-h264.mov", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "
        "-f mov " +
        Quote(out));
  });
}

TEST_F(HostOpensAMovieTest, AnH264MovieOpensWithItsStreamsThroughTheServer) {
  const std::string movie = CameraH264();
  ASSERT_FALSE(movie.empty());
  const std::string decoded = movie + ".bgra";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(movie) +
                         " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  constexpr std::size_t kBgraBytes = std::size_t{720} * 576 * 4;
  ASSERT_EQ(pictures.size(), 25 * kBgraBytes);
  {
    HostClip clip(movie);
    ASSERT_EQ(clip.Result(), 0);
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Audio), 1);
    auto source = clip.VideoSource(yulmediatypes::kFrameRate_VideoPAL);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
    EXPECT_EQ(source->GetFrameBounds(), (JQ::FrameRect{0, 0, 720, 576}));
    for (const int n : {0, 1, 24, 12}) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> bgra =
          ImporterFrame::testing::FetchFrameBytes(*source, YW::kPixelFormat_BGRA_4444_8u, 720, 576,
                                                  n * yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame());
      ASSERT_EQ(bgra.size(), kBgraBytes);
      EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * kBgraBytes, kBgraBytes), 45.0);
    }
    // The sound as the server describes it: 48 kHz, about the movie's second.
    const KWB::InterfaceRef<KWB::KWBUnknown> sound = clip.Stream(YW::kMediaType_Audio);
    auto stream = ImporterFrame::testing::Face<YW::ISource>(sound, YW::kIID_ISource);
    auto audio = ImporterFrame::testing::Face<KZ::IAudioSource>(sound, KZ::kIID_IAudioSource);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(audio->GetSampleRate().GetFramesPerSecond(), 48000.0, 0.01);
    EXPECT_NEAR(static_cast<double>(stream->GetDuration()) / yulmediatypes::kTicksPerSecond, 1.0, 0.05);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// Sound the server reads only in order: the host conforms it to a file,
// and a player's reads at any position give ffmpeg's float decode there,
// silence past the end (a conform used to fail on the sound's last block).
TEST_F(HostOpensAMovieTest, ServerReadSoundPlaysFromAnyPositionAsFfmpegDecodesIt) {
  const std::string movie = CameraH264();
  ASSERT_FALSE(movie.empty());
  const std::string decoded = movie + ".f32";
  ASSERT_TRUE(
      RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(movie) + " -map 0:a -f f32le " + Quote(decoded)));
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(decoded);
  std::vector<float> expected(bytes.size() / 4);
  std::memcpy(expected.data(), bytes.data(), expected.size() * 4);
  ASSERT_GT(expected.size(), 47000u);  // mono, about a second
  {
    HostClip clip(movie);
    ASSERT_EQ(clip.Result(), 0);
    auto stream = ImporterFrame::testing::Face<KZ::IAudioSource>(clip.Stream(YW::kMediaType_Audio),
                                                                 KZ::kIID_IAudioSource);
    ASSERT_TRUE(stream);
    // The player's road: the clip's sound source at its own rate.
    KWB::InterfaceRef<KWB::KWBUnknown> made;
    ASSERT_GE(clip.Info()->GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, {},
                                     stream->GetSampleRate(), u"", made),
              0);
    auto file = ImporterFrame::testing::Face<KZ::IAudioSourceFile>(made, KZ::kIID_IAudioSourceFile);
    ASSERT_TRUE(file) << "sound read in order is conformed";
    ASSERT_EQ(file->RunToCompletion({}, {}), 0);
    auto source = ImporterFrame::testing::Face<KZ::IAudioSource>(made, KZ::kIID_IAudioSource);
    ASSERT_TRUE(source);
    const yulmediatypes::TickTime perSample = yulmediatypes::kTicksPerSecond / 48000;
    // The sound lasts its second; ffmpeg's decode runs on to the end of
    // the last coded frame.
    auto timed = ImporterFrame::testing::Face<YW::ISource>(made, YW::kIID_ISource);
    ASSERT_TRUE(timed);
    const std::int64_t frames = timed->GetDuration() / perSample;
    EXPECT_EQ(frames, 48000);
    ASSERT_LE(frames, static_cast<std::int64_t>(expected.size()));
    for (const std::int64_t at : {std::int64_t{0}, std::int64_t{12345}, std::int64_t{30000}, frames - 1000}) {
      SCOPED_TRACE(at);
      KZ::AudioBuffer buffer(16, true);
      ASSERT_TRUE(buffer.Init(1, 2000));
      ASSERT_GE(source->GetAudio({}, buffer, at * perSample, false), 0);
      std::size_t wrong = 0;
      for (std::int64_t i = 0; i < 2000; ++i) {
        const float want = at + i < frames ? expected[static_cast<std::size_t>(at + i)] : 0.0f;
        wrong += std::abs(buffer.GetChannel(0)[i] - want) > 1e-6f ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
