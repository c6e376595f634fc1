// Trimmed copies through the plug-in file: DV AVI of ffmpeg's and takes of
// the program's type-1 and type-2 writers, and packed YUV, copied to a range
// whose frames equal the source's packets (ffmpeg's framemd5) and whose
// sound equals the source's samples; the chunk order read by a walker of
// its own; cancelled, failed and refused copies.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AviPlugin.h"
#include "ImporterSDK.h"
#include "TakeFiles.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

namespace fs = std::filesystem;
using ImporterFrame::testing::At;
using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

using avitest::FfmpegDv;
using avitest::PacketHashes;
using avitest::Plugin;
using avitest::Type1Take;
using avitest::Type2Take;

// The progress calls a copy made, and when to cancel.
struct Progress {
  std::vector<std::pair<std::int32_t, std::int32_t>> calls;
  std::size_t cancelAt = SIZE_MAX;
  static std::int32_t Tell(std::int32_t done, std::int32_t total, void* context) {
    auto* self = static_cast<Progress*>(context);
    self->calls.emplace_back(done, total);
    return self->calls.size() > self->cancelAt ? 0 : 1;
  }
};

struct Range {
  std::int32_t firstFrame, frames;
  bool audio = true, video = true;
};

// Trims `source` to `destination` through a fresh instance of the plug-in.
std::int32_t Trim(const std::string& source, const std::string& destination, const Range& range,
                  Progress* progress = nullptr, std::int32_t frameDuration = -1) {
  Plugin plugin;
  EXPECT_TRUE(plugin.Loaded()) << dlerror();
  void* instance = plugin.Open(source);
  if (instance == nullptr) return -100;
  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  plugin.Call(ImportSelector::GetInfo, nullptr, &info);
  const auto scale = At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseSample);
  const std::u16string path(destination.begin(), destination.end());
  ImporterTrimRecord record{};
  record.privatedata = instance;
  record.inPoint = range.firstFrame * (range.video || info.bytes[kCvFileInfo_HasVideo] ? scale : 1);
  record.duration = range.frames * (range.video || info.bytes[kCvFileInfo_HasVideo] ? scale : 1);
  record.keepAudio = range.audio ? 1 : 0;
  record.keepVideo = range.video ? 1 : 0;
  record.destinationPath = path.c_str();
  record.rateValue = At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseRate);
  record.rateScale = frameDuration >= 0 ? frameDuration : scale;
  record.progressCallback = &Progress::Tell;
  Progress none;
  record.progressContext = progress != nullptr ? progress : &none;
  const std::int32_t result = plugin.Call(ImportSelector::TrimFile, &record, nullptr);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  return result;
}

// A trim in a child process whose files may grow to `limit` bytes only:
// its answer, or -200 when the child did not end by itself.
int TrimOnAFullDisk(const std::string& source, const std::string& destination, const Range& range,
                    rlim_t limit) {
  const pid_t child = fork();
  if (child < 0) return -200;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit bound{limit, limit};
    setrlimit(RLIMIT_FSIZE, &bound);
    _exit(Trim(source, destination, range) & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -200;
  return WEXITSTATUS(status);
}

// The ids of the chunks of every "movi" list, in file order, read by a
// walker that shares nothing with the writer or the plug-in.
std::vector<std::string> MoviChunks(const std::string& path) {
  const std::string script = TempPath("movi-chunks.py");
  std::ofstream(script) << R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
def walk(at, end, inside):
    while at + 8 <= end:
        cid, size = d[at:at+4], struct.unpack_from('<I', d, at + 4)[0]
        if cid in (b'RIFF', b'LIST'):
            form = d[at+8:at+12]
            walk(at + 12, at + 8 + size, inside or form == b'movi')
        elif inside:
            print(cid.decode('latin-1'), size)
        at += 8 + size + (size & 1)
walk(0, len(d), False)
)";
  std::istringstream lines(RunTool("python3 " + Quote(script) + " " + Quote(path)));
  std::vector<std::string> ids;
  for (std::string id, size; lines >> id >> size;) ids.push_back(id + " " + size);
  return ids;
}

// The first sound stream as ffmpeg decodes it to 16-bit samples.
std::vector<std::uint8_t> Sound16(const std::string& path) {
  const std::string out = path + ".s16";
  if (!RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(path) + " -map 0:a:0 -f s16le " + Quote(out)))
    return {};
  return ReadBytes(out);
}

// What ffprobe says of a file beyond its stream count: nothing for a sound one.
std::string ProbeComplaints(const std::string& path) {
  return RunTool("ffprobe -v warning -show_entries format=nb_streams -of csv=p=0 " + Quote(path) + " 2>&1");
}

// Sources: packed YUV of ffmpeg's; the DV takes are the shared ones.
std::string PackedYuv() {
  return SharedFile("trim-uyvy.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x32:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 1.6 -ac 2 -c:v rawvideo -pix_fmt uyvy422 -c:a pcm_s16le -f "
        "avi " +
        Quote(out));
  });
}

// Packed YUV of ffmpeg's at 64 x 32, with `sound` ffmpeg's sound codec.
std::string PackedYuvWith(const char* name, const char* pixels, const char* sound) {
  return SharedFile(name, [&](const std::string& out) {
    return RunCommand(
        std::string("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x32:rate=25 -f lavfi -i "
                    "sine=frequency=440:sample_rate=48000 -t 1.6 -ac 2 ") +
        pixels + " -c:a " + sound + " -f avi " + Quote(out));
  });
}
std::string V210FloatSound() { return PackedYuvWith("trim-v210-f32.avi", "-c:v v210", "pcm_f32le"); }

struct TrimCase {
  const char* name;
  std::string (*source)();
  double fps;
  Range range;
};

class AviTrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(AviTrimTest, TheCopyHoldsTheRangesFramesAndSoundUntouched) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("python3")) GTEST_SKIP() << "tools missing";
  const TrimCase& c = GetParam();
  const std::string source = c.source();
  ASSERT_FALSE(source.empty());
  const std::string copy = TempPath(std::string("trimmed-") + c.name + ".avi");
  Progress progress;
  ASSERT_EQ(Trim(source, copy, c.range, &progress), 0);
  EXPECT_EQ(ProbeComplaints(copy), "2\n");
  ASSERT_EQ(progress.calls.size(), static_cast<std::size_t>(c.range.frames));
  EXPECT_EQ(progress.calls.back(),
            std::make_pair(c.range.firstFrame + c.range.frames, c.range.firstFrame + c.range.frames));

  // Every frame is the source's packet.
  const std::vector<std::string> all = PacketHashes(source), cut = PacketHashes(copy);
  ASSERT_GE(all.size(), static_cast<std::size_t>(c.range.firstFrame + c.range.frames));
  const std::vector<std::string> wanted(all.begin() + c.range.firstFrame,
                                        all.begin() + c.range.firstFrame + c.range.frames);
  EXPECT_EQ(cut, wanted);

  // The sound is the source's samples from the range's first on: one
  // sample more than the frames last, but no more than the source holds.
  const std::vector<std::uint8_t> whole = Sound16(source), part = Sound16(copy);
  const auto total = static_cast<std::int64_t>(whole.size() / 4);
  const auto first = static_cast<std::int64_t>(48000.0 * c.range.firstFrame / c.fps);
  const std::int64_t count =
      std::min<std::int64_t>(static_cast<std::int64_t>(48000.0 * c.range.frames / c.fps) + 1, total - first);
  ASSERT_EQ(static_cast<std::int64_t>(part.size() / 4), count);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + first * 4));

  // A "dc" chunk a frame; a second of sound after every second of frames
  // (the first after frame first + 25 or first + 29), the rest at the end.
  const std::vector<std::string> chunks = MoviChunks(copy);
  const int step = c.fps > 29 ? 29 : 25;
  std::vector<std::string> kinds;
  for (const std::string& chunk : chunks) kinds.push_back(chunk.substr(2, 2));
  std::vector<std::string> order;
  std::int64_t left = count;
  for (int i = 0; i < c.range.frames; ++i) {
    order.push_back("dc");
    if (i >= step && (i - step) % step == 0 && left > 0) {
      order.push_back("wb");
      left -= std::min<std::int64_t>(left, 48000);
    }
  }
  for (; left > 0; left -= std::min<std::int64_t>(left, 48000)) order.push_back("wb");
  EXPECT_EQ(kinds, order);

  // Room for the copy's XMP in its header area: 16 KiB of blanks.
  const std::string bytes = kelvra::testkit::ReadFile(copy);
  const std::size_t xmp = bytes.find("_PMX");
  ASSERT_NE(xmp, std::string::npos);
  EXPECT_LT(xmp, bytes.find("movi"));
  EXPECT_EQ(bytes.substr(xmp + 4, 4), std::string("\x00\x40\x00\x00", 4));
  EXPECT_EQ(bytes.substr(xmp + 8, 16384), std::string(16384, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AviTrimTest,
    ::testing::Values(TrimCase{"ffmpeg_dv_pal", &FfmpegDv, 25.0, {3, 37}},
                      TrimCase{"program_type2_ntsc", &Type2Take, 30000.0 / 1001, {2, 40}},
                      TrimCase{"program_type1_ntsc", &Type1Take, 30000.0 / 1001, {5, 31}},
                      // To the last frame: the extra sample would pass the end.
                      TrimCase{"uyvy_to_the_end", &PackedYuv, 25.0, {10, 30}},
                      TrimCase{"v210_float_sound", &V210FloatSound, 25.0, {1, 33}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AviTrimEdges, ACancelKeepsTheFramesWrittenAndAFailureLeavesNoFile) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "tools missing";
  const std::string source = FfmpegDv();
  ASSERT_FALSE(source.empty());

  // Cancelled at the first progress call: a file of one frame.
  const std::string cancelled = TempPath("trim-cancelled.avi");
  Progress stop;
  stop.cancelAt = 0;
  EXPECT_EQ(Trim(source, cancelled, {4, 20}, &stop), 0);
  EXPECT_EQ(stop.calls.size(), 1u);
  EXPECT_EQ(PacketHashes(cancelled), std::vector<std::string>{PacketHashes(source)[4]});

  // A disk that fills: the write fails (21) and the copy goes. The limit
  // holds in a child process only.
  const std::string full = TempPath("trim-full.avi");
  fs::remove(full);
  EXPECT_EQ(TrimOnAFullDisk(source, full, {0, 30}, 200000), 21);
  EXPECT_FALSE(fs::exists(full));

  // A source cut short after it was opened: the frame read fails, its
  // error is the answer and the copy goes.
  const std::string shortened = TempPath("trim-shortened-source.avi");
  fs::copy_file(source, shortened, fs::copy_options::overwrite_existing);
  const std::string broken = TempPath("trim-broken.avi");
  {
    Plugin plugin;
    void* instance = plugin.Open(shortened);
    ASSERT_NE(instance, nullptr);
    fs::resize_file(shortened, fs::file_size(shortened) / 2);
    const std::u16string path(broken.begin(), broken.end());
    ImporterTrimRecord record{};
    record.privatedata = instance;
    record.inPoint = 0;
    record.duration = 40;
    record.keepAudio = record.keepVideo = 1;
    record.destinationPath = path.c_str();
    record.rateValue = 25;
    record.rateScale = 1;
    const std::int32_t result = plugin.Call(ImportSelector::TrimFile, &record, nullptr);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, 21);
    EXPECT_FALSE(fs::exists(broken));
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }

  // A range counted in frames of no length names no frame: 22, no file.
  const std::string nothing = TempPath("trim-no-duration.avi");
  fs::remove(nothing);
  EXPECT_EQ(Trim(source, nothing, {0, 10}, nullptr, 0), 22);
  EXPECT_FALSE(fs::exists(nothing));
}

TEST(AviTrimEdges, SoundAloneGoesASecondAChunkWithItsProgress) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("python3")) GTEST_SKIP() << "tools missing";
  const std::string source = SharedFile("trim-sound.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2.5 -ac 2 "
        "-c:a pcm_s16le -f avi " +
        Quote(out));
  });
  ASSERT_FALSE(source.empty());
  const std::string copy = TempPath("trimmed-sound.avi");
  Progress progress;
  ASSERT_EQ(Trim(source, copy, {12000, 96000, true, false}, &progress), 0);
  const std::vector<std::pair<std::int32_t, std::int32_t>> calls = {{48000, 96000}, {96000, 96000}};
  EXPECT_EQ(progress.calls, calls);
  std::vector<std::string> sizes;
  for (const std::string& chunk : MoviChunks(copy)) sizes.push_back(chunk.substr(2));
  EXPECT_EQ(sizes, (std::vector<std::string>{"wb 192000", "wb 192000"}));
  const std::vector<std::uint8_t> whole = Sound16(source), part = Sound16(copy);
  ASSERT_EQ(part.size(), 96000u * 4);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 12000 * 4));
}

// Every DV frame is a key frame: the range stands as asked.
TEST(AviTrimEdges, TheCheckLeavesARangeOnKeyFramesAlone) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string source = FfmpegDv();
  ASSERT_FALSE(source.empty());
  Plugin plugin;
  void* instance = plugin.Open(source);
  ASSERT_NE(instance, nullptr);
  ImporterTrimCheckRecord check{};
  check.privatedata = instance;
  check.inPoint = 2;
  check.duration = 5;
  check.keepAudio = check.keepVideo = 1;
  check.rateValue = 25;
  check.rateScale = 1;
  EXPECT_EQ(plugin.Call(ImportSelector::CheckTrim, &check, nullptr), 0);
  EXPECT_EQ(check.inPoint, 2);
  EXPECT_EQ(check.duration, 5);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// Packed YUV goes through the uncompressed writer, which takes 16-bit or
// float sound only; a copy it fails to finish goes too.
TEST(AviTrimEdges, UncompressedCopiesRefuseOtherSoundAndLeaveNoFileOnFailure) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "tools missing";
  const std::string deep = PackedYuvWith("trim-uyvy-s24.avi", "-c:v rawvideo -pix_fmt uyvy422", "pcm_s24le");
  ASSERT_FALSE(deep.empty());
  const std::string refused = TempPath("trim-uyvy-s24-copy.avi");
  fs::remove(refused);
  EXPECT_EQ(Trim(deep, refused, {0, 10}), -1);
  EXPECT_FALSE(fs::exists(refused));
  // Its frames alone are copied.
  EXPECT_EQ(Trim(deep, refused, {0, 10, false, true}), 0);
  EXPECT_EQ(PacketHashes(refused).size(), 10u);

  const std::string source = PackedYuv();
  ASSERT_FALSE(source.empty());
  const std::string full = TempPath("trim-uyvy-full.avi");
  fs::remove(full);
  EXPECT_EQ(TrimOnAFullDisk(source, full, {0, 40}, 60000), 21);
  EXPECT_FALSE(fs::exists(full));
}

}  // namespace
