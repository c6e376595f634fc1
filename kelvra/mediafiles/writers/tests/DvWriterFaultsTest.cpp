// What a crew relies on when a take goes wrong: a disk that fills up, a
// program that is killed, a frame whose sound cannot be read, a camera
// sending 720p. The DV writers are judged by ffprobe, ffmpeg and exiftool on
// real files, on a real file system where the fault depends on one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "mediafiles/writers/DVQTWriter.h"
#include "mediafiles/writers/RecordedTake.h"
#include "testing/SmallDisk.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using qd::mediaio::Writer;
using writertest::DvFixture;
using writertest::RecordingCallback;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kPalTicks = yulmediatypes::kTicksPerSecond / 25;

struct Format {
  const char* name;
  const char* extension;
  std::function<std::unique_ptr<Writer>()> make;
};

const Format kFormats[] = {
    {"AviType1", "avi", [] { return std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0); }},
    {"AviType2", "avi",
     [] { return std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false); }},
    {"QuickTime", "mov",
     [] { return std::make_unique<qd::mediaio::DVQTWriter>(u"", 0, false, false, false, false, false); }},
    {"QuickTimeAvid", "mov",
     [] { return std::make_unique<qd::mediaio::DVQTWriter>(u"", 0, true, false, false, false, false); }},
};

void PrintTo(const Format& f, std::ostream* out) { *out << f.name; }
std::string FormatName(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

bool HaveJudges() { return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe"); }

// Three seconds of PAL DV with sound and a running time code.
const DvFixture& PalFixture() {
  static const DvFixture fixture =
      writertest::MakeDvFixture({"faults_pal", false, 3.0, true, "10:00:00:00", ""});
  return fixture;
}

int VideoPackets(const std::string& path) {
  return std::atoi(writertest::Capture("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                       "stream=nb_read_packets -of csv=p=0 " +
                                       writertest::Quote(path))
                       .c_str());
}

// What ffmpeg complains about while decoding every stream of the file.
std::string DecodeErrors(const std::string& path) {
  return writertest::Capture("(ffmpeg -nostdin -v error -i " + writertest::Quote(path) + " -f null - 2>&1)");
}

// The first sound stream decoded as 16-bit stereo samples.
std::vector<std::int16_t> Sound(const std::string& path) {
  const std::string raw = writertest::TempDir() + "/sound.s16le";
  if (!writertest::RunCommand("ffmpeg -nostdin -y -v error -i " + writertest::Quote(path) +
                              " -map 0:a:0 -f s16le -ac 2 " + writertest::Quote(raw)))
    return {};
  const Bytes bytes = writertest::ReadBytes(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Whether the sound of the last `frames` of the file's `inFile` PAL frames
// is, sample for sample, the sound the fixture sent with those frames (the
// writer was fed the fixture round and round).
::testing::AssertionResult LastFramesSoundAsSent(const std::vector<std::int16_t>& sound, int inFile,
                                                 int frames) {
  static const std::vector<std::int16_t> source = Sound(PalFixture().path);
  constexpr std::size_t kFrame = 1920 * 2;
  const std::size_t cycle = source.size() / kFrame;
  if (cycle == 0 || sound.size() < static_cast<std::size_t>(inFile) * kFrame)
    return ::testing::AssertionFailure()
           << "only " << sound.size() / 2 << " samples for " << inFile << " frames";
  for (int k = std::max(inFile - frames, 0); k < inFile; ++k) {
    const auto at = static_cast<std::size_t>(k) * kFrame;
    const auto from = (static_cast<std::size_t>(k) % cycle) * kFrame;
    if (!std::equal(sound.begin() + static_cast<std::ptrdiff_t>(at),
                    sound.begin() + static_cast<std::ptrdiff_t>(at + kFrame),
                    source.begin() + static_cast<std::ptrdiff_t>(from)))
      return ::testing::AssertionFailure() << "frame " << k << " of " << inFile << " has other sound";
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// A disk that fills up

class DvWriterDiskFullTest : public ::testing::TestWithParam<Format> {};

// The recording runs into a full disk (a 12 MB file system of its own). The
// first failed write ends it: one message, one report that it was
// interrupted, and the file is finished with every whole frame that reached
// the disk. ffmpeg plays all of them without a complaint, and the finished
// report counts exactly those. The frames that follow are refused quietly.
TEST_P(DvWriterDiskFullTest, TheFileKeepsEveryWholeFrameAndTheRecordingEndsOnce) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  kelvra::testkit::SmallDisk disk(12);
  if (!disk.Ready()) GTEST_SKIP() << disk.Why();
  const DvFixture& dv = PalFixture();
  ASSERT_EQ(dv.frames.size(), 75u);

  RecordingCallback cb;
  cb.nextName = writertest::Utf16(disk.Path() + "/take." + GetParam().extension);
  const std::unique_ptr<Writer> writer = GetParam().make();
  writer->SetCallback(&cb);
  int written = 0;
  int refused = 0;
  // Five times round the tape: more than the disk holds and than the writer
  // keeps in memory on its way there.
  constexpr int kSent = 375;
  for (int i = 0; i < kSent; ++i) {
    const Bytes& frame = dv.frames[static_cast<std::size_t>(i) % dv.frames.size()];
    const std::int32_t r =
        writer->WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 0, false);
    if (r > 0) ++written;
    if (r < 0) ++refused;
  }
  EXPECT_EQ(writer->Close(), 0) << "the file was finished when the disk filled up";
  EXPECT_GT(refused, 40) << "every frame after the failure is refused";
  EXPECT_EQ(written + refused, kSent);

  ASSERT_EQ(cb.messages.size(), 1u);
  EXPECT_EQ(cb.messages[0].result, qd::mediaio::kWriterFailed);
  EXPECT_EQ(cb.interruptions.size(), 1u);
  ASSERT_EQ(cb.started.size(), 1u);
  ASSERT_EQ(cb.finished.size(), 1u);
  const std::string path = cb.Path();
  const int inFile = VideoPackets(path);
  // About 11 MB are free for data: 70 frames and some.
  EXPECT_GE(inFile, 65) << disk.Kind() << " disk of 12 MB, " << disk.FreeBytes() << " bytes left";
  EXPECT_LE(inFile, written);
  EXPECT_EQ(cb.finished[0].duration, inFile * kPalTicks);
  EXPECT_EQ(DecodeErrors(path), "");
  if (std::string(GetParam().name) != "AviType1") {
    // Sound ends with the pictures, give or take the frame being written.
    const std::vector<std::int16_t> sound = Sound(path);
    EXPECT_NEAR(static_cast<double>(sound.size() / 2), inFile * 1920.0, 1920.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DvWriterDiskFullTest, ::testing::ValuesIn(kFormats), FormatName);

class QtWriterDiskFullSoundTest : public ::testing::TestWithParam<Format> {};

// A camera in real time (on the process clock, so that the movie is
// refreshed once a second) into a disk that fills up. The sound kept is
// exactly the sound of the frames kept: the last twenty frames play the
// sound they were sent with, sample for sample, and sound and picture end
// together.
TEST_P(QtWriterDiskFullSoundTest, TheSoundKeptIsTheSoundOfTheFramesKept) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  kelvra::testkit::SmallDisk disk(12);
  if (!disk.Ready()) GTEST_SKIP() << disk.Why();
  const DvFixture& dv = PalFixture();
  ASSERT_EQ(dv.frames.size(), 75u);
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  RecordingCallback cb;
  cb.nextName = writertest::Utf16(disk.Path() + "/take.mov");
  const std::unique_ptr<Writer> writer = GetParam().make();
  writer->SetCallback(&cb);
  for (int i = 0; i < 375; ++i) {
    const Bytes& frame = dv.frames[static_cast<std::size_t>(i) % dv.frames.size()];
    if (writer->WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 0, false) < 0) break;
    clock.Advance(40000);
  }
  EXPECT_EQ(writer->Close(), 0);
  ASSERT_EQ(cb.finished.size(), 1u);
  const int inFile = VideoPackets(cb.Path());
  EXPECT_GE(inFile, 60) << disk.Kind() << " disk of 12 MB";
  EXPECT_EQ(cb.finished[0].duration, inFile * kPalTicks);
  const std::vector<std::int16_t> sound = Sound(cb.Path());
  EXPECT_EQ(sound.size(), static_cast<std::size_t>(inFile) * 1920 * 2) << "the sound of the frames kept";
  EXPECT_TRUE(LastFramesSoundAsSent(sound, inFile, 20));
  const std::string video = writertest::FfprobeJson(cb.Path(), "-select_streams v:0");
  const std::string audio = writertest::FfprobeJson(cb.Path(), "-select_streams a:0");
  EXPECT_NEAR(std::atof(writertest::JsonValue(audio, "duration").c_str()),
              std::atof(writertest::JsonValue(video, "duration").c_str()), 1920.0 / 48000)
      << "sound and picture end together";
  EXPECT_EQ(DecodeErrors(cb.Path()), "");
}

INSTANTIATE_TEST_SUITE_P(Flavours, QtWriterDiskFullSoundTest, ::testing::Values(kFormats[2], kFormats[3]),
                         FormatName);

// A disk so full that not even the movie resource fits behind the last
// frame: the last pictures give up their room for it, and the movie plays
// the pictures before them.
TEST(QtWriterDiskFullTest, TheMovieResourceTakesTheRoomOfTheLastPictures) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& dv = PalFixture();
  ASSERT_FALSE(dv.frames.empty());
  // Where the pictures of an unhindered recording lie.
  RecordingCallback free("roomy");
  {
    qd::mediaio::DVQTWriter writer(u"", 0, false, false, false, false, false);
    writer.SetCallback(&free);
    for (std::size_t i = 0; i < 20; ++i)
      writer.WriteSample(dv.frames[i].data(), static_cast<std::uint32_t>(dv.frames[i].size()), 0, false);
    ASSERT_EQ(writer.Close(), 0);
  }
  std::vector<std::int64_t> positions;
  for (const std::string& line :
       {writertest::Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " +
                            writertest::Quote(free.Path()))}) {
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t end = line.find('\n', at);
      positions.push_back(std::atoll(line.substr(at, end - at).c_str()));
      at = end == std::string::npos ? line.size() : end + 1;
    }
  }
  ASSERT_EQ(positions.size(), 20u);

  // The disk ends a hundred bytes into the 13th picture: twelve frames and
  // the sound slot behind them fill it.
  const std::int64_t limit = positions[12] + 100;
  RecordingCallback cb("cramped");
  qd::mediaio::DVQTWriter writer(u"", 0, false, false, false, false, false);
  writer.SetFileOpener([limit](const char16_t* path, std::uint32_t mode) -> qd::os::File* {
    return new tstest::FullDiskFile(path, mode, limit);
  });
  writer.SetCallback(&cb);
  for (std::size_t i = 0; i < 20; ++i)
    writer.WriteSample(dv.frames[i].data(), static_cast<std::uint32_t>(dv.frames[i].size()), 0, false);
  writer.Close();
  ASSERT_EQ(cb.finished.size(), 1u);
  const int inFile = VideoPackets(cb.Path());
  EXPECT_GE(inFile, 10);
  EXPECT_LT(inFile, 12) << "a picture gave up its room";
  EXPECT_EQ(cb.finished[0].duration, inFile * kPalTicks);
  EXPECT_LE(static_cast<std::int64_t>(writertest::ReadBytes(cb.Path()).size()), limit);
  EXPECT_EQ(DecodeErrors(cb.Path()), "");
}

// ---------------------------------------------------------------------------
// A program that is killed

constexpr const char* kCrashFile = "KELVRA_CRASH_FILE";
constexpr const char* kCrashType = "KELVRA_CRASH_TYPE";
constexpr const char* kCrashSource = "KELVRA_CRASH_SOURCE";

// Run only as the child of the test below: records round and round until it
// is killed, telling its parent after every frame how many it wrote.
TEST(DvWriterCrashTest, DISABLED_ChildRecordsUntilKilled) {
  const char* file = std::getenv(kCrashFile);
  const char* type = std::getenv(kCrashType);
  const char* source = std::getenv(kCrashSource);
  if (file == nullptr || type == nullptr || source == nullptr) GTEST_SKIP() << "run by DvWriterCrashTest";
  // The parent's fixture, frame by frame.
  const Bytes tape = writertest::ReadBytes(source);
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + 144000 <= tape.size(); at += 144000)
    frames.emplace_back(tape.begin() + static_cast<std::ptrdiff_t>(at),
                        tape.begin() + static_cast<std::ptrdiff_t>(at + 144000));
  ASSERT_FALSE(frames.empty());
  RecordingCallback cb;
  cb.nextName = writertest::Utf16(file);
  std::unique_ptr<Writer> writer;
  if (std::string(type) == "1") {
    writer = std::make_unique<qd::mediaio::DVAVIType1Writer>(u"", 0);
  } else if (std::string(type) == "q") {
    writer = std::make_unique<qd::mediaio::DVQTWriter>(u"", 0, false, false, false, false, false);
  } else {
    auto avi = std::make_unique<qd::mediaio::DVAVIType2Writer>(u"", 0, false, false, false);
    // Pieces of 3 MiB: the take runs into its third piece (AVIX).
    if (std::string(type) == "2p") avi->SetPieceBytesForTesting(3 << 20);
    writer = std::move(avi);
  }
  writer->SetCallback(&cb);
  // A camera in real time, on the process clock.
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  for (std::size_t i = 0, pictures = 0;; ++i) {
    const Bytes& frame = frames[i % frames.size()];
    if (writer->WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 0, false) < 0) break;
    clock.Advance(40000);
    std::printf("pictures %zu\n", ++pictures);
    std::fflush(stdout);
  }
}

class DvWriterCrashTest : public ::testing::TestWithParam<const char*> {};

// A recording whose program is killed (SIGKILL) in the middle of a take
// plays up to the last time the writer brought its header and indexes (AVI)
// or its movie resource (QuickTime) on disk up to date, which it does once a
// second.
TEST_P(DvWriterCrashTest, AKilledRecordingPlaysToItsLastSecond) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  ASSERT_FALSE(PalFixture().frames.empty());
  const bool movie = std::string(GetParam()) == "q";
  const std::string path = writertest::TempDir() + "/killed_" + GetParam() + (movie ? ".mov" : ".avi");
  // Past three and a half seconds of pictures the child dies (the writer
  // brought the file up to date at 25, 50 and 75 pictures).
  std::size_t pictures = 0;
  ASSERT_TRUE(kelvra::testkit::RunChildUntilKilled(
      "DvWriterCrashTest.DISABLED_ChildRecordsUntilKilled",
      {{kCrashFile, path}, {kCrashType, GetParam()}, {kCrashSource, PalFixture().path}},
      [&](const std::string& line) {
        std::sscanf(line.c_str(), "pictures %zu", &pictures);
        return pictures >= 90;
      }))
      << "the child ended by itself after " << pictures << " pictures";
  ASSERT_GE(pictures, 90u);

  // The child may have gone on a little while its lines were on their way.
  const int inFile = VideoPackets(path);
  EXPECT_GE(inFile, 75) << "pictures up to the last refresh";
  // Measured from the file alone, as a project that reopens the take does.
  qd::mediaio::RecordedTake take;
  ASSERT_TRUE(qd::mediaio::RecordedTake::Measure(path, take));
  EXPECT_EQ(take.pictures, inFile);
  EXPECT_EQ(take.ticksPerFrame, 10160640000);
  const std::string probe = writertest::FfprobeJson(path, "-select_streams v:0");
  EXPECT_EQ(writertest::JsonValue(probe, "format_name"), movie ? "mov,mp4,m4a,3gp,3g2,mj2" : "avi");
  EXPECT_EQ(writertest::JsonValue(probe, "codec_name"), "dvvideo");
  if (movie) {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(path), "timecode"), "10:00:00:00");
    // The last refresh named the sound and pictures of the same frames.
    const std::vector<std::int16_t> sound = Sound(path);
    EXPECT_EQ(sound.size(), static_cast<std::size_t>(inFile) * 1920 * 2) << "sound as long as the pictures";
    EXPECT_TRUE(LastFramesSoundAsSent(sound, inFile, 20));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, DvWriterCrashTest, ::testing::Values("1", "2", "2p", "q"),
                         [](const auto& info) {
                           const std::string type = info.param;
                           return type == "q" ? std::string("QuickTime")
                                              : std::string("AviType") + (type == "2p" ? "2InPieces" : type);
                         });

// The movie resources a QuickTime recording leaves past its media along the
// way are gone once it closes: the finished file is "wide", "mdat" and
// "moov", as a recording without them, and plays every picture.
TEST(DvWriterCrashTest, ARefreshedMovieClosesLikeAnyOther) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& dv = PalFixture();
  ASSERT_FALSE(dv.frames.empty());
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  RecordingCallback cb("refreshed");
  qd::mediaio::DVQTWriter writer(u"", 0, false, false, false, false, false);
  writer.SetCallback(&cb);
  for (std::size_t i = 0; i < 150; ++i) {
    const Bytes& frame = dv.frames[i % dv.frames.size()];
    ASSERT_EQ(writer.WriteSample(frame.data(), static_cast<std::uint32_t>(frame.size()), 0, false), 1);
    clock.Advance(40000);
  }
  ASSERT_EQ(writer.Close(), 0);
  const Bytes file = writertest::ReadBytes(cb.Path());
  std::vector<std::string> atoms;
  std::uint64_t at = 0;
  while (at + 8 <= file.size()) {
    std::uint64_t size =
        (std::uint64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    atoms.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    if (size == 0) break;
    at += size;
  }
  EXPECT_EQ(atoms, (std::vector<std::string>{"wide", "mdat", "moov"}));
  EXPECT_EQ(at, file.size()) << "nothing after the movie resource";
  EXPECT_EQ(VideoPackets(cb.Path()), 150);
  EXPECT_EQ(DecodeErrors(cb.Path()), "");
}

// ---------------------------------------------------------------------------
// Sound that cannot be read

struct SoundCase {
  const char* name;
  std::size_t frame;  // the frame whose sound cannot be read
  bool allZero;       // the whole frame is zeros (else only its sound packs are damaged)
};

// A frame whose sound cannot be read still lasts a frame: it gets a frame of
// silence, so every sound sample after it stays with its picture. When that
// happens to the first frame, the silence comes before the first sound.
TEST(DvWriterSoundTest, AFrameWithoutReadableSoundKeepsPictureAndSoundTogether) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture dv = writertest::MakeDvFixture({"sound_gap", false, 0.4, true, "", ""});
  ASSERT_EQ(dv.frames.size(), 10u);
  const std::vector<std::int16_t> source = Sound(dv.path);
  ASSERT_EQ(source.size(), 10u * 1920 * 2);
  constexpr std::size_t kFrameSamples = 1920 * 2;  // stereo samples of one PAL frame

  for (const SoundCase& c : {SoundCase{"damaged sound packs in the middle", 4, false},
                             SoundCase{"an all-zero frame in the middle", 6, true},
                             SoundCase{"damaged sound packs in the first frame", 0, false}}) {
    std::vector<Bytes> frames = dv.frames;
    Bytes& broken = frames[c.frame];
    if (c.allZero) {
      std::fill(broken.begin(), broken.end(), 0);
    } else {
      // Every audio block's pack (bytes 3 to 7) is unreadable.
      for (std::size_t sequence = 0; sequence < 12; ++sequence)
        for (std::size_t block = 0; block < 9; ++block)
          std::memset(&broken[sequence * 12000 + (6 + 16 * block) * 80 + 3], 0xFF, 5);
    }
    for (const Format& format : {kFormats[1], kFormats[2]}) {
      SCOPED_TRACE(std::string(c.name) + ", " + format.name);
      RecordingCallback cb("sound");
      const std::unique_ptr<Writer> writer = format.make();
      writer->SetCallback(&cb);
      for (const Bytes& f : frames)
        writer->WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false);
      ASSERT_EQ(writer->Close(), 0);
      const std::vector<std::int16_t> sound = Sound(cb.Path());
      ASSERT_EQ(sound.size(), source.size()) << "ten frames of sound";
      const std::size_t gap = c.frame * kFrameSamples;
      EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + gap, source.begin()));
      EXPECT_TRUE(std::all_of(sound.begin() + gap, sound.begin() + gap + kFrameSamples,
                              [](std::int16_t s) { return s == 0; }));
      EXPECT_TRUE(
          std::equal(sound.begin() + gap + kFrameSamples, sound.end(), source.begin() + gap + kFrameSamples))
          << "the sound after the gap is where its pictures are";
    }
  }
}

// ---------------------------------------------------------------------------
// Frames the camera sent that never reached the writer

// The video of the file as its DV frames, copied out by ffmpeg.
Bytes VideoBytes(const std::string& path) {
  const std::string raw = writertest::TempDir() + "/video.dv";
  if (!writertest::RunCommand("ffmpeg -nostdin -y -v error -i " + writertest::Quote(path) +
                              " -map 0:v -c copy -f rawvideo " + writertest::Quote(raw)))
    return {};
  return writertest::ReadBytes(raw);
}

// The time code of the first DV frame of the file, as ffprobe reads its
// subcode (copied out as it stands: ffmpeg's DV muxer would write its own).
std::string FirstFrameTimecode(const std::string& path) {
  const std::string raw = writertest::TempDir() + "/first.dv";
  if (!writertest::RunCommand("ffmpeg -nostdin -y -v error -i " + writertest::Quote(path) +
                              " -map 0:v -frames:v 1 -c copy -f rawvideo " + writertest::Quote(raw)))
    return "";
  return writertest::JsonValue(writertest::FfprobeJson(raw, "-f dv"), "timecode");
}

class DvWriterDropsTest : public ::testing::TestWithParam<Format> {};

// Twenty frames in the middle of a take never reached the writer (the disk
// could not keep up and the camera's frames found no memory). The file
// starts with the first frame's own time code, in the finished report and in
// a QuickTime movie's time code track, and ends with the last one's; the
// duration is what the file holds.
TEST_P(DvWriterDropsTest, TheStartTimecodeIsTheFirstFramesWhateverWasDroppedLater) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& dv = PalFixture();
  ASSERT_EQ(dv.frames.size(), 75u);
  RecordingCallback cb("drops");
  const std::unique_ptr<Writer> writer = GetParam().make();
  writer->SetCallback(&cb);
  int written = 0;
  for (std::size_t i = 0; i < dv.frames.size(); ++i) {
    if (i >= 30 && i < 50) continue;
    writer->WriteSample(dv.frames[i].data(), static_cast<std::uint32_t>(dv.frames[i].size()), 0, false);
    ++written;
  }
  ASSERT_EQ(writer->Close(), 0);
  ASSERT_EQ(cb.finished.size(), 1u);
  constexpr std::int64_t kTenHours = 36000 * yulmediatypes::kTicksPerSecond;
  EXPECT_EQ(cb.finished[0].startTimecode, kTenHours);
  EXPECT_EQ(cb.finished[0].endTimecode, kTenHours + 74 * kPalTicks);
  EXPECT_EQ(cb.finished[0].duration, written * kPalTicks);
  EXPECT_EQ(VideoPackets(cb.Path()), written);
  EXPECT_EQ(FirstFrameTimecode(cb.Path()), "10:00:00:00");
  if (std::string(GetParam().extension) == "mov") {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(cb.Path()), "timecode"), "10:00:00:00");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DvWriterDropsTest, ::testing::ValuesIn(kFormats), FormatName);

// ---------------------------------------------------------------------------
// A frame whose header cannot be read

struct DamagedHeaderCase {
  const char* name;
  std::size_t frame;   // the frame whose header block is damaged
  int inFile;          // frames of the 500 in the file
  std::uint32_t lost;  // frames reported dropped
};

class DvWriterDamagedHeaderTest : public ::testing::TestWithParam<Format> {};

// One frame in 500 has a header block that cannot be read. In the middle of
// a take it is written as it came, in its place: the file's video is byte
// for byte what the camera sent, and nothing is reported. As the first frame
// nothing describes the file yet: it is left out and reported dropped, as
// any frame the recording lost.
TEST_P(DvWriterDamagedHeaderTest, IsWrittenAsItCameOrReportedDropped) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture& dv = PalFixture();
  ASSERT_EQ(dv.frames.size(), 75u);
  for (const DamagedHeaderCase& c :
       {DamagedHeaderCase{"in the middle", 250, 500, 0}, DamagedHeaderCase{"the first frame", 0, 499, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> frames;
    for (std::size_t i = 0; i < 500; ++i) frames.push_back(dv.frames[i % dv.frames.size()]);
    // The header block's type bits say it is some other block.
    frames[c.frame][0] = 0xFF;
    RecordingCallback cb("damaged");
    const std::unique_ptr<Writer> writer = GetParam().make();
    writer->SetCallback(&cb);
    for (const Bytes& f : frames)
      writer->WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false);
    ASSERT_EQ(writer->Close(), 0);
    EXPECT_EQ(cb.dropped, c.lost);
    EXPECT_TRUE(cb.messages.empty()) << writertest::Utf8(cb.messages[0].text);
    ASSERT_EQ(cb.finished.size(), 1u);
    EXPECT_EQ(cb.finished[0].duration, c.inFile * kPalTicks);
    EXPECT_EQ(VideoPackets(cb.Path()), c.inFile);
    Bytes sent;
    for (std::size_t i = 500 - static_cast<std::size_t>(c.inFile); i < frames.size(); ++i)
      sent.insert(sent.end(), frames[i].begin(), frames[i].end());
    EXPECT_TRUE(VideoBytes(cb.Path()) == sent) << "the video is what the camera sent";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DvWriterDamagedHeaderTest, ::testing::ValuesIn(kFormats), FormatName);

// ---------------------------------------------------------------------------
// 720p time code

class DvWriterTimecode720pTest : public ::testing::TestWithParam<Format> {};

// DVCPRO HD 720p at 50 pictures a second: two pictures to a DV frame, whose
// time code counts frames at 25. The file's time code says what the camera
// sent, 10:00:00:00, in the finished report and (QuickTime) in the time code
// track; the AVI time code text says it too.
TEST_P(DvWriterTimecode720pTest, TheTimecodeIsTheCamerasAtTheStreamsRate) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const std::string tape = writertest::TempDir() + "/hd720p50.dv";
  ASSERT_TRUE(writertest::RunCommand(
      "ffmpeg -nostdin -y -f lavfi -i testsrc=size=960x720:rate=50 -t 0.8 -an -pix_fmt yuv422p -c:v dvvideo "
      "-timecode 10:00:00:00 -f dv " +
      writertest::Quote(tape)));
  const Bytes bytes = writertest::ReadBytes(tape);
  ASSERT_EQ(bytes.size() % 576000, 0u) << "DV frames of two 720p pictures";
  RecordingCallback cb("hd720");
  const std::unique_ptr<Writer> writer = GetParam().make();
  writer->SetCallback(&cb);
  for (std::size_t at = 0; at < bytes.size(); at += 576000)
    ASSERT_EQ(writer->WriteSample(bytes.data() + at, 576000, 0, false), 2);
  ASSERT_EQ(writer->Close(), 0);

  ASSERT_EQ(cb.finished.size(), 1u);
  constexpr std::int64_t kTenHours = 36000 * yulmediatypes::kTicksPerSecond;
  EXPECT_EQ(cb.finished[0].startTimecode, kTenHours);
  EXPECT_EQ(cb.finished[0].endTimecode, kTenHours + 39 * yulmediatypes::kTicksPerSecond / 50);
  EXPECT_EQ(cb.finished[0].duration, 40 * yulmediatypes::kTicksPerSecond / 50);
  if (std::string(GetParam().extension) == "mov") {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(cb.Path()), "timecode"), "10:00:00:00");
  } else {
    const Bytes file = writertest::ReadBytes(cb.Path());
    const std::string text(file.begin(), file.begin() + 65536);
    const std::size_t tc = text.find("tc_O");
    ASSERT_NE(tc, std::string::npos);
    EXPECT_EQ(text.substr(tc + 8, 11), "10;00;00;00");
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DvWriterTimecode720pTest, ::testing::ValuesIn(kFormats), FormatName);

// ---------------------------------------------------------------------------
// Metadata

// An AVI recorded without XMP reads clean in exiftool: its metadata chunk
// holds an empty packet, not spaces exiftool takes for broken XMP.
TEST(DvWriterXmpTest, AnAviWithoutMetadataGivesExiftoolNothingToWarnAbout) {
  if (!HaveJudges() || !writertest::HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  const DvFixture& dv = PalFixture();
  ASSERT_FALSE(dv.frames.empty());
  for (const Format& format : {kFormats[0], kFormats[1]}) {
    SCOPED_TRACE(format.name);
    RecordingCallback cb("no_xmp");
    const std::unique_ptr<Writer> writer = format.make();
    writer->SetCallback(&cb);
    for (std::size_t i = 0; i < 5; ++i)
      writer->WriteSample(dv.frames[i].data(), static_cast<std::uint32_t>(dv.frames[i].size()), 0, false);
    ASSERT_EQ(writer->Close(), 0);
    EXPECT_EQ(writertest::Capture("exiftool -s -s -s -Warning -Error " + writertest::Quote(cb.Path())), "");
  }
}

}  // namespace
