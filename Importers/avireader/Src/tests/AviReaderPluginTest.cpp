// The plug-in file as the host loads it, driven through DV AVI files of
// ffmpeg's and takes of the program's own DV AVI writers (type 1 and 2) to
// their information, timecode, recording date, frames and sound, judged by
// ffprobe and ffmpeg.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "AviPlugin.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

using ImporterFrame::testing::At;

using avitest::Plugin;

// Both tools are needed: ffmpeg makes the files and the reference data, ffprobe counts the packets
// in CheckFile.
bool HaveFfmpeg() { return HaveTool("ffmpeg") && HaveTool("ffprobe"); }

// A PAL DV AVI of ffmpeg's: the frames carry timecode and recording date,
// the sound is a 16-bit stereo stream beside them.
std::string FfmpegDvAvi() {
  // Two runs: the first makes a raw DV stream whose frames carry timecode, date and aspect, the
  // second copies those frames unchanged into an AVI and writes the sound as a separate PCM
  // stream. 0.4 seconds at 25 frames a second give the 10 frames the test expects.
  return SharedFile("ffmpeg-dv.avi", [](const std::string& out) {
    const std::string dv = out + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
               "sine=frequency=1000:sample_rate=48000 -t 0.4 -pix_fmt yuv420p -ac 2 -timecode 01:02:03:04 "
               "-metadata creation_time=2009-05-04T10:20:30Z -aspect 16:9 -f dv " +
               Quote(dv)) &&
           RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(dv) +
                      " -map 0:v -map 0:a -c:v copy -c:a pcm_s16le -f avi " + Quote(out));
  });
}

// ffmpeg writes the channels interleaved as 32-bit floats, and this picks one of them out. With
// two channels, sample 3 of channel 1 starts at byte (3 * 2 + 1) * 4 = 28. A failed run gives an
// empty vector, which the caller checks for.
std::vector<float> FfmpegChannel(const std::string& path, int channel, int channels) {
  const std::string out = path + ".f32";
  if (!RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -map 0:a:0 -f f32le " + Quote(out)))
    return {};
  const std::vector<std::uint8_t> bytes = ReadBytes(out);
  // A file of 153,600 bytes with two channels holds 19,200 samples for each; an incomplete last
  // group is dropped by the division.
  std::vector<float> samples(bytes.size() / 4 / static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < samples.size(); ++i)
    std::memcpy(&samples[i],
                &bytes[(i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)) * 4], 4);
  return samples;
}

// What a file must report: rate / scale is the frame rate, and `frames` counts pictures, not time
// units.
struct Expected {
  std::int32_t width, height, rate, scale;
  std::int64_t frames;
  std::uint32_t subtype;
  std::string timecode;
  std::int32_t aspectNum, aspectDen;
};

// Opens `path` through the plug-in and checks what it reports, the sound
// against ffmpeg's decode and every frame against ffmpeg's stream copy.
void CheckFile(const std::string& path, const Expected& want) {
  // A failed ASSERT leaves only this function, so a test that calls it carries on and must not
  // rely on its having passed.
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded()) << dlerror();
  std::int32_t result = -1;
  void* instance = plugin.Open(path, &result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(instance, nullptr);

  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
  const unsigned char* b = info.bytes;
  EXPECT_EQ(b[kCvFileInfo_HasVideo], 1);
  EXPECT_EQ(b[kCvFileInfo_HasAudio], 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), want.width);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), want.height);
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), want.subtype);
  EXPECT_EQ(b[kCvFileInfo_FieldType], 2);  // DV: lower field first
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), want.rate);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseSample), want.scale);
  // The length counts units of 1 / rate seconds, so each frame adds `scale`: 30 NTSC frames would
  // be 30 * 1001 = 30,030, while for PAL it equals the frame count.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), want.frames * want.scale);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), want.aspectNum);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), want.aspectDen);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), 2);
  EXPECT_EQ(At<float>(b, kCvFileInfo_SampleRate), 48000.0f);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_SampleType), 3);
  const auto sampleFrames = At<std::int64_t>(b, kCvFileInfo_SampleFrames);
  // The sound must last exactly as long as the picture: 10 PAL frames give 10 * 1 * 48000 / 25 =
  // 19,200 samples. Dividing last keeps the NTSC figure from being rounded early.
  EXPECT_EQ(sampleFrames, want.frames * want.scale * 48000 / want.rate);
  // ffprobe reads the packets and counts them, so the expected frame count is confirmed without
  // trusting a number in the file's header.
  const std::string probe = RunTool(
      "ffprobe -v error -select_streams v -count_packets -show_entries "
      "stream=nb_read_packets -of csv=p=0 " +
      Quote(path));
  EXPECT_EQ(std::stoll(probe), want.frames);

  ImporterTimeInfoRecord time{};
  time.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetTimeInfo, nullptr, &time), 0);
  // The take's main and alternate timecode must both show the same start.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_Timecode)), want.timecode);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltTimecode)), want.timecode);

  // The sound, sample for sample as ffmpeg decodes it.
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<float> expected = FfmpegChannel(path, channel, 2);
    ASSERT_FALSE(expected.empty());
    // Compares only as far as both sides have samples.
    const std::size_t n = std::min<std::size_t>(expected.size(), static_cast<std::size_t>(sampleFrames));
    // Room for 50 samples more than are compared, all preset to 7.0, which lies outside the normal
    // range of -1 to 1. A sample the plug-in failed to write therefore shows up.
    std::vector<float> left(n + 50, 7.0f), right(n + 50, 7.0f);
    // The plug-in always fills both channels in one call; each pass of the loop then judges one of
    // them.
    float* buffers[] = {left.data(), right.data()};
    ImporterAudioRecord audio{};
    audio.frameCount = static_cast<std::int32_t>(n + 50);
    audio.channels = buffers;
    audio.privateData = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &audio), 0);
    const std::vector<float>& got = channel == 0 ? left : right;
    std::size_t differing = 0;
    // Counting gives a single message with the total instead of one failure for each sample. The
    // floats must be exactly equal, with no tolerance.
    for (std::size_t i = 0; i < n; ++i) differing += got[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "channel " << channel << " of " << n;
    // Past the end of the sound the plug-in must write silence over the preset 7.0 rather than
    // leave the buffer alone.
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(sampleFrames), got.end(),
                            [](float f) { return f == 0.0f; }));
  }

  // The frames as stored, against ffmpeg's copy of the stream.
  const std::string raw = path + ".dvcopy";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -map 0:v -c copy -f rawvideo " +
                         Quote(raw)));
  const std::vector<std::uint8_t> copied = ReadBytes(raw);
  // The stored frames are read through the reader class itself, with no picture suites involved;
  // the plug-in made here was given none.
  avireader::AVI_MediaFile media;
  ASSERT_EQ(media.Open(path, false), 0);
  std::vector<std::uint8_t> all, frame;
  for (std::int64_t f = 0; f < media.GetFrameCount(); ++f) {
    ASSERT_EQ(media.ReadNativeFrame(f, &frame), 0);
    // The size announced for a frame and the bytes really read must agree, since a caller may size
    // its buffer by the first.
    ASSERT_EQ(frame.size(), media.GetFrameDataSize(f));
    all.insert(all.end(), frame.begin(), frame.end());
  }
  // All frames joined in order, so a missing, repeated or swapped frame fails as surely as a
  // changed byte.
  EXPECT_TRUE(all == copied) << all.size() << " against " << copied.size();

  // Quieting keeps the instance valid. The same record, still naming that instance, must be
  // answered again before the final close.
  EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
  // A quieted instance opens its file again when asked.
  ASSERT_EQ(plugin.Call(ImportSelector::GetTimeInfo, nullptr, &time), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
}

// The symbol check keeps just the global code and data symbols (types T, D and B) and expects a
// single line, so an extra exported name fails it. Without nm that part is left out and the rest
// still runs.
TEST(AviReaderPluginTest, ExportsOnlyItsEntryAndStartsWithItsCapabilities) {
  if (HaveTool("nm")) {
    EXPECT_EQ(RunTool(std::string("nm -D --defined-only ") + KELVRA_AVIREADER_PLUGIN +
                      " | awk '$2 ~ /[TDB]/ {print $3}'"),
              "xImportEntry\n");
  }
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded()) << dlerror();
  ImporterInfoRecord info{};
  EXPECT_EQ(plugin.Call(ImportSelector::Init, &info, nullptr), 0);
  EXPECT_EQ(info.keepLoaded, 1u);
  EXPECT_EQ(info.priority, 1);
  EXPECT_EQ(info.avoidAudioConform, 1u);
  ImporterIndFormatRecord format{};
  // As with the pixel formats, the index travels in a pointer-sized parameter. Index 0 describes
  // the one format, and index 1 must answer 301.
  ASSERT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(0), &format), 0);
  EXPECT_EQ(format.filetype, 0x41564956u);
  EXPECT_EQ(format.flags, 0xE608u);
  EXPECT_STREQ(format.formatName, "AVI Movie");
  EXPECT_STREQ(format.formatShortName, "AVI");
  // Compared over five bytes, because a plain string comparison would stop at the first null and
  // never see the second.
  EXPECT_EQ(std::string(format.platformExtension, 5), std::string("avi\0\0", 5));
  // A fresh record of zeros, so that a file type still 0 afterwards shows the refused call wrote
  // nothing.
  ImporterIndFormatRecord untouched{};
  EXPECT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(1), &untouched), 301);
  EXPECT_EQ(untouched.filetype, 0u);
  EXPECT_EQ(plugin.Call(ImportSelector::QuerySupportsVersion7, nullptr, nullptr), 100);
  EXPECT_EQ(plugin.Call(ImportSelector::QuerySupportsVersion8, nullptr, nullptr), 101);
  // Selectors that are not handled answer 3, and so does closing without an instance on the next
  // line.
  for (int s : {2, 58, 41}) EXPECT_EQ(plugin.Call(ImportSelector(s), nullptr, nullptr), 3) << s;
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, nullptr), 3);
}

// An unreadable file and a missing one must give the same answer, 31, and no instance. The
// plug-in's Open helper also checks that the state word is -1 in both cases.
TEST(AviReaderPluginTest, FilesThatAreNoAviLeaveNoInstance) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  const std::string words = TempPath("words.avi");
  ASSERT_TRUE(kelvra::testkit::WriteFile(words, "RIFF\x10\0\0\0AVI LIST but nothing else"));
  std::int32_t result = 0;
  EXPECT_EQ(plugin.Open(words, &result), nullptr);
  EXPECT_EQ(result, 31);
  EXPECT_EQ(plugin.Open(TempPath("missing.avi"), &result), nullptr);
  EXPECT_EQ(result, 31);
}

// CheckFile closes its own instance, so the recording date is read through a second plug-in object
// and a new open.
TEST(AviReaderPluginTest, AnFfmpegDvAviOpensToItsInformationTimecodeDateFramesAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = FfmpegDvAvi();
  ASSERT_FALSE(path.empty());
  // 16:9 PAL, as the frames' display mode says.
  CheckFile(path, {720, 576, 25, 1, 10, 0x64737664, "01:02:03:04", 118, 81});

  Plugin plugin;
  std::int32_t result = -1;
  void* instance = plugin.Open(path, &result);
  ASSERT_EQ(result, 0);
  ImporterRecordDateRecord date{};
  ASSERT_EQ(plugin.Call(ImportSelector::GetRecordDateTime, &date, instance), 0);
  double seconds = 0;
  // The record keeps the seconds as raw bytes, which are copied into a double rather than read in
  // place.
  std::memcpy(&seconds, date.seconds, sizeof seconds);
  EXPECT_EQ(date.day, 4);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.year, 2009);
  // Compared as one number of seconds, 37,230 for 10:20:30, which all three fields together must
  // produce.
  EXPECT_EQ(date.hours * 3600 + date.minutes * 60 + seconds, 10 * 3600 + 20 * 60 + 30);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
}

// `type` selects the writer, 1 for type 1 and any other value for type 2; `name` labels the test
// and is handed to the fixture and the callback.
struct TakeCase {
  const char* name;
  int type;
  bool ntsc;
};

class RecordedTakes : public ::testing::TestWithParam<TakeCase> {};

// Writes a take with the program's own writer, closes it and runs the finished file through the
// same checks as ffmpeg's, so writer and reader are tested against each other and against ffmpeg.
TEST_P(RecordedTakes, OpenToTheirTimecodeFramesAndSound) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  const TakeCase c = GetParam();
  const std::string tc = c.ntsc ? "01:00:00;02" : "10:20:30:00";
  const writertest::DvFixture dv = writertest::MakeDvFixture({c.name, c.ntsc, 1.0, true, tc, ""});
  ASSERT_TRUE(dv.ok());
  writertest::RecordingCallback cb(c.name);
  // Held by the common base class, so that both types go through the same calls below.
  std::unique_ptr<qd::mediaio::DVAVIWriter> writer;
  if (c.type == 1)
    writer = std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0);
  else
    writer = std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false);
  writer->SetCallback(&cb);
  // One sample for each DV frame, in order; a negative answer means failure.
  for (const auto& f : dv.frames)
    ASSERT_GE(writer->WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false), 0);
  // The writer must be closed before the file is opened for reading below.
  ASSERT_GE(writer->Close(), 0);
  const std::string path = cb.Path();
  ASSERT_FALSE(path.empty());
  // The expected count comes from the frames written, not from the requested length of one second.
  const auto frames = static_cast<std::int64_t>(dv.frames.size());
  // The take's own time chunk names its start, which the program's writers
  // join by ";" in both systems.
  const std::string shown = c.ntsc ? "01;00;00;02" : "10;20;30;00";
  // Height, rate, scale and pixel aspect change together with the system: 30000/1001 with 10:11
  // for NTSC, 25/1 with 59:54 for PAL. These are not the 118:81 of the 16:9 clip above.
  CheckFile(path, {720, c.ntsc ? 480 : 576, c.ntsc ? 30000 : 25, c.ntsc ? 1001 : 1, frames, 0x64737664, shown,
                   c.ntsc ? 10 : 59, c.ntsc ? 11 : 54});
}

// Both writers in both systems. The last argument makes the case's name the test's suffix, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writers, RecordedTakes,
                         ::testing::Values(TakeCase{"type1_pal", 1, false}, TakeCase{"type2_pal", 2, false},
                                           TakeCase{"type1_ntsc", 1, true}, TakeCase{"type2_ntsc", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
