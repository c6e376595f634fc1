// AVI files of every kind ffmpeg writes, opened as the program opens a clip:
// the media layer's start loads avireader.cvm and the import library makes
// the clip's media information through it. Picture length, rate and size,
// sound rate, channels and length, judged by ffprobe and ffmpeg's decode;
// sound the plug-in refuses leaves no clip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/AudioTypes.h"
#include "Tapewell/Source.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "tests/TakeFiles.h"
#include "yulcore/Utf16.h"

namespace {

using avitest::PacketHashes;
using ImporterFrame::testing::Face;
using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// One row of the table. `make` is spliced between ffmpeg's global options and "-f avi <path>", so
// it holds inputs and codec options but names no container and no output. `name` goes into both
// the AVI's file name and the test's name, so it has to be unique and made of letters, digits and
// underscores only, as gtest demands of parameter names.
struct KindCase {
  const char* name;
  const char* make;  // ffmpeg's inputs and codec options
  bool video;
  // With 0 the test expects no sound stream at all and never looks at `layout`, which is why the
  // picture rows pass {} there.
  int channels;  // of the sound; 0 without
  YW::AudioChannelType layout;
};

// The sound's sample frames as ffmpeg decodes them.
long long DecodedSampleFrames(const std::string& path, int channels) {
  const std::string out = path + ".s16";
  if (!RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -map 0:a:0 -f s16le " + Quote(out)))
    return -1;
  // Two bytes a sample, `channels` samples a frame: one second of 48000 Hz stereo is 192000 bytes,
  // and 192000 / 4 = 48000. `channels` must not be 0. A failed decode answers -1, a count no
  // decode gives.
  return static_cast<long long>(kelvra::testkit::ReadBytes(out).size()) / (2 * channels);
}

class HostOpensEveryKindTest : public ::testing::TestWithParam<KindCase> {
 protected:
  // Runs once before the first kind, so all kinds share this setup; the single tests further down
  // make the same call themselves, each with its own last argument.
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-kinds");
  }
};

TEST_P(HostOpensEveryKindTest, TheClipHasFfprobesPictureAndSound) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg missing";
  const KindCase& c = GetParam();
  // The kind's name is part of the file name, so that no kind is handed another's file. The lambda
  // must write to the path it is given and say whether it succeeded; an empty path ends the test
  // below.
  const std::string avi = SharedFile(std::string("kinds-") + c.name + ".avi", [&](const std::string& out) {
    return RunCommand(std::string("ffmpeg -nostdin -v error -y ") + c.make + " -f avi " + Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  // -count_frames makes ffprobe read the stream through and count, so nb_read_frames does not rest
  // on the length the AVI's own header claims.
  const std::string probe = writertest::FfprobeJson(avi, "-count_frames");
  {
    // The clip and every interface taken from it live in this inner block, so they are gone before
    // the start count is judged at the end of the test.
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_TRUE(clip.Info());
    const yulcore::utility::Guid videoType(YW::kMediaType_Video), audioType(YW::kMediaType_Audio);
    // Both counts are exact: a picture-only file must not show an empty sound stream, nor a
    // sound-only file a picture.
    ASSERT_EQ(clip.Info()->GetStreamCount(videoType), c.video ? 1 : 0);
    ASSERT_EQ(clip.Info()->GetStreamCount(audioType), c.channels > 0 ? 1 : 0);
    if (c.video) {
      const long long frames = std::stoll(writertest::JsonValue(probe, "nb_read_frames", 0));
      const std::string rational = writertest::JsonValue(probe, "r_frame_rate", 0);
      // ffprobe writes the rate as a fraction. "30000/1001" has its slash at 5, which gives 30000
      // and 1001; keeping the fraction avoids rounding NTSC rates.
      const std::size_t slash = rational.find('/');
      const yulmediatypes::FrameRate rate(std::stoll(rational.substr(0, slash)),
                                          std::stoll(rational.substr(slash + 1)));
      auto stream = Face<YW::ISource>(clip.Stream(YW::kMediaType_Video), YW::kIID_ISource);
      ASSERT_TRUE(stream);
      // Whole ticks on both sides, so there is no tolerance: 8 frames at 25 a second must last
      // exactly 8 frame lengths, 0.32 s.
      EXPECT_EQ(stream->GetDuration(), frames * rate.GetTicksPerFrame());
      auto source = clip.VideoSource(rate);
      ASSERT_TRUE(source);
      EXPECT_EQ(source->GetFrameBounds(),
                (JQ::FrameRect{0, 0, std::stoi(writertest::JsonValue(probe, "width")),
                               std::stoi(writertest::JsonValue(probe, "height"))}));
    }
    if (c.channels > 0) {
      // One sound object asked for two faces: the rate and channel type come from IAudioSource,
      // the duration from ISource.
      const KWB::InterfaceRef<KWB::KWBUnknown> sound = clip.Stream(YW::kMediaType_Audio);
      auto audio = Face<KZ::IAudioSource>(sound, KZ::kIID_IAudioSource);
      auto stream = Face<YW::ISource>(sound, YW::kIID_ISource);
      ASSERT_TRUE(audio);
      ASSERT_TRUE(stream);
      const double rate = std::stod(writertest::JsonValue(probe, "sample_rate"));
      EXPECT_NEAR(audio->GetSampleRate().GetFramesPerSecond(), rate, 0.01);
      // Judges the fixture rather than the host: ffmpeg must really have written the channels the
      // row states, or the layout expected below means nothing.
      EXPECT_EQ(std::stoi(writertest::JsonValue(probe, "channels")), c.channels);
      EXPECT_EQ(audio->GetChannelType(), c.layout);
      // As long as ffmpeg's decode, to within one sample frame.
      const long long samples = DecodedSampleFrames(avi, c.channels);
      // Ticks to seconds, then times the rate to get sample frames. The expected count is ffmpeg's
      // decode and not the one second asked for, since block codecs such as ADPCM may decode to
      // somewhat more.
      const double seconds = static_cast<double>(stream->GetDuration()) / yulmediatypes::kTicksPerSecond;
      EXPECT_NEAR(seconds * rate, static_cast<double>(samples), 1.0);
    }
  }
  // Judged only after the clip is gone: a count above 0 would mean something still holds a start
  // of the media layer.
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// Both macros paste string literals together, so their arguments must be literals too. This one
// fixes 25 frames a second and 8 frames; a picture at another rate has to spell out its whole
// command, as the dv_ntsc row does.
#define PICTURE(size, options) "-f lavfi -i testsrc=size=" size ":rate=25 -frames:v 8 " options " -an"
// The sine source is mono; aformat spreads it to the wanted layout before the encoder sees it, so
// the file's channel count follows `layout`. The row's channel count and layout type have to be
// kept in step with it by hand.
#define SOUND(rate, layout, options)                                                                 \
  "-f lavfi -i \"sine=frequency=440:sample_rate=" rate "\" -t 1 -af aformat=channel_layouts=" layout \
  " " options
// A picture row sets `video` and 0 channels, a sound row the reverse; no row has both, so each
// half of the test runs by itself.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HostOpensEveryKindTest,
    ::testing::Values(
        KindCase{"dv_pal", PICTURE("720x576", "-pix_fmt yuv420p -c:v dvvideo"), true, 0, {}},
        KindCase{"dv_ntsc",
                 "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 8 -pix_fmt yuv411p "
                 "-c:v dvvideo -an",
                 true,
                 0,
                 {}},
        KindCase{"dv50", PICTURE("720x576", "-pix_fmt yuv422p -c:v dvvideo"), true, 0, {}},
        KindCase{"dvcpro_hd", PICTURE("1440x1080", "-pix_fmt yuv422p -c:v dvvideo"), true, 0, {}},
        KindCase{"v210", PICTURE("720x486", "-c:v v210"), true, 0, {}},
        KindCase{"yuyv422", PICTURE("320x240", "-c:v rawvideo -pix_fmt yuyv422"), true, 0, {}},
        KindCase{"uyvy422", PICTURE("320x240", "-c:v rawvideo -pix_fmt uyvy422"), true, 0, {}},
        KindCase{"bgr24", PICTURE("320x240", "-c:v rawvideo -pix_fmt bgr24"), true, 0, {}},
        KindCase{"mjpeg", PICTURE("320x240", "-c:v mjpeg"), true, 0, {}},
        KindCase{"mpeg4", PICTURE("320x240", "-c:v mpeg4"), true, 0, {}},
        KindCase{"huffyuv", PICTURE("320x240", "-c:v huffyuv"), true, 0, {}},
        KindCase{"pcm_u8", SOUND("48000", "stereo", "-c:a pcm_u8"), false, 2, YW::kAudioChannelType_Stereo},
        KindCase{"pcm_s16", SOUND("48000", "stereo", "-c:a pcm_s16le"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"pcm_s24", SOUND("48000", "stereo", "-c:a pcm_s24le"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"pcm_s32", SOUND("44100", "stereo", "-c:a pcm_s32le"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"pcm_f32", SOUND("48000", "mono", "-c:a pcm_f32le"), false, 1, YW::kAudioChannelType_Mono},
        KindCase{"pcm_f64", SOUND("32000", "stereo", "-c:a pcm_f64le"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"five_one", SOUND("48000", "5.1", "-c:a pcm_s16le"), false, 6, YW::kAudioChannelType_51},
        KindCase{"adpcm_ms", SOUND("44100", "stereo", "-c:a adpcm_ms"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"adpcm_ima_wav", SOUND("22050", "stereo", "-c:a adpcm_ima_wav"), false, 2,
                 YW::kAudioChannelType_Stereo},
        KindCase{"mulaw", SOUND("8000", "mono", "-c:a pcm_mulaw"), false, 1, YW::kAudioChannelType_Mono},
        KindCase{"alaw", SOUND("8000", "stereo", "-c:a pcm_alaw"), false, 2, YW::kAudioChannelType_Stereo}),
    [](const auto& info) { return std::string(info.param.name); });

// A host trim of uncompressed 4:2:2 with float sound: the plug-in's
// uncompressed writer makes the copy, which holds the range's frames and
// its sound.
// A 32-bit RGB AVI holds no alpha, whatever its fourth bytes say (many
// writers leave them 0): every road hands over its pictures opaque, their
// colour as ffmpeg decodes it, and says they have no alpha.
TEST(HostOpensA32BitRgbAvi, ItsPicturesAreOpaqueWhateverTheirFourthBytes) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-rgb32");
  // The alpha formula makes the fourth byte run through all values across the picture: 0 at the
  // top left, 45 at X=10, Y=5, 255 at X=63, Y=3. A road that passes the stored byte on therefore
  // shows up, which a constant 255 would hide.
  const std::string avi = SharedFile("rgb32-fourth-byte.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=64x48:rate=25,format=rgba,"
        "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(4*X+Y,256)'\" -frames:v 3 -c:v rawvideo -pix_fmt bgra "
        "-f avi " +
        Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  const std::vector<std::uint8_t> decoded = ImporterFrame::testing::FfmpegRawFrames(avi, "bgra");
  constexpr std::size_t kFrameBytes = 64 * 48 * 4;
  // 64 * 48 * 4 = 12288 bytes a frame, 36864 for the three. The comparison below indexes this
  // decode without further checks, so its size has to be right first.
  ASSERT_EQ(decoded.size(), 3 * kFrameBytes);
  HostClip clip(avi);
  ASSERT_EQ(clip.Result(), 0);
  // Must equal the 25 frames a second the file was made with, or the times below would land on
  // other frames than the ones they are compared with.
  const yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  auto source = clip.VideoSource(rate);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetAlphaKind(), yulmediatypes::kAlphaChannel_None);
  for (std::size_t frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const yulmediatypes::TickTime time =
        static_cast<yulmediatypes::TickTime>(frame) * rate.GetTicksPerFrame();
    // As a player fetches into a frame of its own, and from the frame cache.
    YW::VideoFrameRef fetched;
    // On this road the caller makes the frame and the source fills it, so its size and pixel
    // format are fixed here.
    ASSERT_EQ(PQ::CreateVideoFrame(fetched, YW::kPixelFormat_BGRA_4444_8u, 64, 48, {1, 1}), 0);
    ASSERT_GE(source->GetFrame(time, YW::BinaryData(), 0, 0, fetched, yulmediatypes::kRenderQuality_Full, 0,
                               false, false, false, false, 1.0),
              0);
    // On the cache's road the caller only describes the frame and receives one. Pixel aspect and
    // field type are taken from the source itself, so that the request differs from the stored
    // picture in neither.
    JQ::FrameFormat format;
    format.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
    format.rect = {0, 0, 64, 48};
    format.pixelAspectRatio = source->GetPixelAspectRatio();
    format.fieldType = source->GetFieldType();
    format.renderQuality = yulmediatypes::kRenderQuality_Full;
    YW::VideoFrameRef cached;
    ASSERT_GE(source->GetCachedFrame(time, format, YW::BinaryData(), cached), 0);
    for (const YW::VideoFrameRef& picture : {fetched, cached}) {
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->GetAlphaChannel(), yulmediatypes::kAlphaChannel_None);
      auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(picture.Get(), YW::kIID_IVideoFrameBuffer);
      ASSERT_TRUE(buffer);
      // The exact size matters twice: the loop reads this many bytes, and it compares them
      // straight through, which leaves no room for padding at the ends of rows.
      ASSERT_EQ(static_cast<std::size_t>(buffer->GetBufferSize()), kFrameBytes);
      // Wrong bytes are counted, so a bad picture gives one failure with a number and not
      // thousands. Every fourth byte must be 255, the others must equal ffmpeg's: in frame 1, byte
      // 6 is the second pixel's red and is compared with decoded[12288 + 6], while byte 7 must be
      // 255. Rows in another order would count as wrong too.
      int wrong = 0;
      for (std::size_t i = 0; i < kFrameBytes; ++i)
        wrong += buffer->GetPixels()[i] != (i % 4 == 3 ? 255 : decoded[frame * kFrameBytes + i]);
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(HostTrimsUncompressed, TheCopyHoldsTheRangesFramesAndSound) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-kinds-trim");
  const std::string avi = SharedFile("kinds-v210-trim.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x486:rate=30000/1001 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:v v210 -c:a pcm_f32le -f avi " +
        Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  const std::string copy = kelvra::testkit::TempPath("kinds-v210-cut.avi");
  const yulmediatypes::TickTime frame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  {
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    // Trimming is reached through the importer class and not through the media information's
    // interface, hence the cast; it gives null if another class stands behind the clip.
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->CanTrim());
    // The in point and then the length, both in ticks: 12 frames from frame 3, so frames 3 to 14.
    ASSERT_EQ(importer->TrimThroughPlugin(yulcore::ToUTF16(copy), 3 * frame, 12 * frame, {}, true, true,
                                          nullptr, nullptr),
              0);
  }
  // The copy is examined only after the clip is closed and the library has stopped.
  EXPECT_EQ(ingesthub::StartCount(), 0);
  const std::vector<std::string> all = PacketHashes(avi), cut = PacketHashes(copy);
  // Keeps the iterators of the next line inside the list; one second at 30000/1001 is enough for
  // it.
  ASSERT_GE(all.size(), 15u);
  // Equal hashes mean the packets were copied as stored, in order, with none added at either end.
  EXPECT_EQ(cut, std::vector<std::string>(all.begin() + 3, all.begin() + 15));
  // 12 frames of sound and one sample more, from frame 3's first sample.
  const long long samples = DecodedSampleFrames(copy, 2);
  // 48000 * 12 * 1001 / 30000 = 19219.2, cut to 19219, plus one: 19220 sample frames, the first
  // whole number that covers the range.
  EXPECT_EQ(samples, static_cast<long long>(48000.0 * 12 * 1001 / 30000) + 1);
}

// Compressed sound the host conforms before it plays: its importer stream
// asks for that, and reads it from the start and on from where each run
// ended, as the conform does, and at any position; as ffmpeg decodes it (to
// 16 bits).
TEST(HostReadsCompressedSound, InSequenceAndAtAPositionAsFfmpegDecodesIt) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-kinds-adpcm");
  const std::string avi = SharedFile("kinds-adpcm_ms-48k.avi", [](const std::string& out) {
    return RunCommand(std::string("ffmpeg -nostdin -v error -y ") +
                      SOUND("48000", "stereo", "-c:a adpcm_ms") + " -f avi " + Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  const std::string pcm = avi + ".host.s16";
  // The reference is the whole sound decoded in one go, so each read below can be compared at its
  // own offset.
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -f s16le " + Quote(pcm)));
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(pcm);
  std::vector<std::int16_t> expected(bytes.size() / 2);
  // Copied as raw bytes, which takes the machine to be little-endian like s16le.
  std::memcpy(expected.data(), bytes.data(), expected.size() * 2);
  // Answers the greatest difference, in 16-bit steps, between the buffer and the decode from
  // sample frame `first` on. The buffer keeps each channel apart, the decode interleaves them:
  // with `first` 4000, frame 1 of channel 1 is expected[8003]. The range must lie inside the
  // decode; the furthest call here ends at 34000 of some 48000.
  const auto worst = [&](const KZ::AudioBuffer& buffer, std::size_t first, std::uint32_t frames) {
    int most = 0;
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < frames; ++i) {
        // Back from float to 16 bits: 0.5 gives 16383.5 and rounds to 16384. Rounding is why the
        // checks below allow a difference of 1.
        const int got = static_cast<int>(std::lround(buffer.GetChannel(c)[i] * 32767.0f));
        most = std::max(most, std::abs(got - expected[(first + i) * 2 + c]));
      }
    return most;
  };
  {
    HostClip clip(avi);
    ASSERT_EQ(clip.Result(), 0);
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    const KWB::InterfaceRef<QV::AudioImporterStream> stream = importer->GetAudioStream(0);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->RequiresConform());
    KZ::AudioBuffer buffer(16, true);
    // The buffer's size sets the length of each read: two channels of 4000 sample frames.
    ASSERT_TRUE(buffer.Init(2, 4000));
    // These two calls belong together and in this order. The flag true starts at the beginning;
    // false carries on where the last read ended, so the second run is judged from sample frame
    // 4000.
    ASSERT_EQ(stream->GetNextAudio({}, buffer, true), 0);
    EXPECT_LE(worst(buffer, 0, 4000), 1);
    ASSERT_EQ(stream->GetNextAudio({}, buffer, false), 0);
    EXPECT_LE(worst(buffer, 4000, 4000), 1);
    // A whole-number division, so `30000 * perSample` is exactly sample frame 30000 only if a
    // second's ticks divide evenly by 48000. The divisor must also match the rate the file was
    // made with.
    const yulmediatypes::TickTime perSample = yulmediatypes::kTicksPerSecond / 48000;
    // Names its own position, 0.625 s in, well past the 8000 frames read so far, so the stream
    // cannot answer by merely reading on.
    ASSERT_EQ(stream->GetAudio({}, buffer, 30000 * perSample, false), 0);
    EXPECT_LE(worst(buffer, 30000, 4000), 1);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// MPEG layer-3 sound the plug-in refuses: the host makes no clip of it.
TEST(HostRefusesASound, Mp3SoundLeavesNoClip) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-kinds-mp3");
  const std::string avi = SharedFile("kinds-mp3.avi", [](const std::string& out) {
    return RunCommand(std::string("ffmpeg -nostdin -v error -y ") +
                      SOUND("44100", "stereo", "-c:a libmp3lame") + " -f avi " + Quote(out));
  });
  // Without this, a file ffmpeg failed to make could pass for a sound the plug-in refused.
  ASSERT_FALSE(avi.empty());
  {
    HostClip clip(avi);
    EXPECT_NE(clip.Result(), 0);
  }
  // A refused open has to give back its start of the media layer just as a successful one does.
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
