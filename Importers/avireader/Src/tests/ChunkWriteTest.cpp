// Private chunks written back through the plug-in file: the time data, the
// DV defaults (pull-up and pixel aspect) and metadata blocks, into DV AVI of
// ffmpeg's, takes of the program's writers and a split file of the
// program's AVI writer. The catalogue reads them at once and after a fresh
// open, ffmpeg reads the same frames, and the writer's own walker still
// accepts its file; a write that cannot be made leaves the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AviHeaders.h"
#include "AviPlugin.h"
#include "ImporterSDK.h"
#include "TakeFiles.h"
#include "riffwriter.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

namespace fs = std::filesystem;
using avitest::PacketHashes;
using avitest::Plugin;
using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadFile;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

// 40 UYVY frames of 64 x 32 through the program's AVI writer, in pieces of
// 64 KiB, so the file ends in an "AVIX" piece.
std::string SplitUyvy() {
  return SharedFile("chunks-split-uyvy.avi", [](const std::string& out) {
    const std::string pictures = out + ".uyvy";
    if (!kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x32:rate=25 "
                                     "-frames:v 40 -pix_fmt uyvy422 "
                                     "-f rawvideo " +
                                     Quote(pictures)))
      return false;
    const std::string bytes = ReadFile(pictures);
    constexpr std::uint32_t kFrame = 64 * 32 * 2;
    MainAVIHeader main{};
    main.dwMicroSecPerFrame = 40000;
    main.dwFlags = AVIF_HASINDEX;
    main.dwTotalFrames = 40;
    main.dwStreams = 1;
    main.dwWidth = 64;
    main.dwHeight = 32;
    riffwriter writer;
    writer.SetLimitsForTesting(1ull << 40, 65536);
    const std::u16string path(out.begin(), out.end());
    if (writer.Open(path.c_str(), &main) != AVIERR_OK) return false;
    AVIStreamHeader header{};
    header.fccType = AviFourCC("vids");
    header.fccHandler = AviFourCC("UYVY");
    header.dwScale = 1;
    header.dwRate = 25;
    header.rcFrame.right = 64;
    header.rcFrame.bottom = 32;
    std::uint8_t format[40] = {40, 0, 0, 0, 64, 0, 0, 0, 32, 0, 0, 0, 1, 0, 16, 0, 'U', 'Y', 'V', 'Y'};
    std::memcpy(format + 20, &kFrame, 4);
    int stream = -1;
    if (writer.AddStream(&stream, &header, format, sizeof format) != AVIERR_OK) return false;
    for (std::uint32_t f = 0; f < 40; ++f)
      if (writer.Write(stream, bytes.data() + f * kFrame, kFrame, 'd' | 'c' << 8, AVIIF_KEYFRAME) !=
          AVIERR_OK)
        return false;
    fs::remove(pictures);
    return writer.Close(40, 0) == AVIERR_OK;
  });
}

// A working copy of a shared source.
std::string CopyOf(const std::string& source, const std::string& name) {
  const std::string copy = TempPath(name);
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
  return copy;
}

void PutText(ImporterTimeInfoRecord* record, int at, const std::string& text) {
  std::memcpy(record->bytes + at, text.data(), text.size());
}
std::string TextAt(const ImporterTimeInfoRecord& record, int at, std::size_t field) {
  const auto* p = reinterpret_cast<const char*>(record.bytes + at);
  return std::string(p, strnlen(p, field));
}

// The host's time record as an editor fills it: texts of every length the
// fields hold, one too long for the chunk writer's reel field.
ImporterTimeInfoRecord EditedTimes(void* instance, const std::string& reel) {
  ImporterTimeInfoRecord record{};
  record.privatedata = instance;
  PutText(&record, kCvTimeInfo_Timecode, "01:02:03:04");
  // 18 characters fill the field unterminated: 17 go on.
  PutText(&record, kCvTimeInfo_AltTimecode, "AB:CD:EF:GH:IJ:KLM");
  PutText(&record, kCvTimeInfo_ReelName, reel);
  PutText(&record, kCvTimeInfo_AltReelName, std::string(40, 'r'));
  PutText(&record, kCvTimeInfo_LogComment, "Take 2, the light went at the end");
  return record;
}

ImporterTimeInfoRecord TimesOf(Plugin& plugin, void* instance) {
  ImporterTimeInfoRecord record{};
  record.privatedata = instance;
  EXPECT_EQ(plugin.Call(ImportSelector::GetTimeInfo, nullptr, &record), 0);
  return record;
}

void ExpectEdited(const ImporterTimeInfoRecord& r, const std::string& reel) {
  EXPECT_EQ(TextAt(r, kCvTimeInfo_Timecode, 18), "01:02:03:04");
  EXPECT_EQ(TextAt(r, kCvTimeInfo_AltTimecode, 18), "AB:CD:EF:GH:IJ:KL");
  EXPECT_EQ(TextAt(r, kCvTimeInfo_ReelName, 40), reel.substr(0, 39));
  EXPECT_EQ(TextAt(r, kCvTimeInfo_AltReelName, 40), std::string(39, 'r'));
  EXPECT_EQ(TextAt(r, kCvTimeInfo_LogComment, 256), "Take 2, the light went at the end");
}

std::int32_t SetBlock(Plugin& plugin, void* instance, std::uint32_t hostId, std::string bytes) {
  ImporterMetaDataRecord record{};
  record.privateData = instance;
  record.blockID = hostId;
  record.size = static_cast<std::uint32_t>(bytes.size());
  record.buffer = bytes.data();
  return plugin.Call(ImportSelector::SetMetaData, nullptr, &record);
}
std::string GetBlock(Plugin& plugin, void* instance, std::uint32_t hostId) {
  std::string bytes(4096, '\0');
  ImporterMetaDataRecord record{};
  record.privateData = instance;
  record.blockID = hostId;
  record.size = static_cast<std::uint32_t>(bytes.size());
  record.buffer = bytes.data();
  if (plugin.Call(ImportSelector::GetMetaData, nullptr, &record) != 0) return "<none>";
  bytes.resize(record.size);
  return bytes;
}

struct WriteCase {
  const char* name;
  std::string (*source)();
  bool dv;
  bool ntsc;
  bool walkable;  // made by the program's AVI writer, whose walker judges it
};

class ChunkWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ChunkWriteTest, WrittenChunksAreReadBackAndTheFramesStayAsTheyWere) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe") || !HaveTool("python3")) GTEST_SKIP() << "tools missing";
  const WriteCase& c = GetParam();
  const std::string source = c.source();
  ASSERT_FALSE(source.empty());
  const std::string file = CopyOf(source, std::string("chunks-") + c.name + ".avi");
  const std::vector<std::string> frames = PacketHashes(file);
  ASSERT_FALSE(frames.empty());
  const std::string reel = "Card 3 of the second day of the shoot at the harbour";  // 52 characters
  constexpr std::uint32_t kBlock = 0x54455354;  // 'TEST', as the host names it
  {
    Plugin plugin;
    void* instance = plugin.Open(file);
    ASSERT_NE(instance, nullptr);
    ImporterTimeInfoRecord edited = EditedTimes(instance, reel);
    EXPECT_EQ(plugin.Call(ImportSelector::SetTimeInfo, nullptr, &edited), 0);
    // The same instance answers what was just written.
    ExpectEdited(TimesOf(plugin, instance), reel);
    EXPECT_EQ(SetBlock(plugin, instance, kBlock, "first take"), 0);
    EXPECT_EQ(GetBlock(plugin, instance, kBlock), "first take");
    // The same size goes in place; another size is the block appended anew.
    const auto size = fs::file_size(file);
    EXPECT_EQ(SetBlock(plugin, instance, kBlock, "other take"), 0);
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(SetBlock(plugin, instance, kBlock, "the third take"), 0);
    EXPECT_EQ(GetBlock(plugin, instance, kBlock), "the third take");
    // Time data of the same lengths again: every chunk in place.
    const auto before = fs::file_size(file);
    ImporterTimeInfoRecord again = EditedTimes(instance, reel);
    EXPECT_EQ(plugin.Call(ImportSelector::SetTimeInfo, nullptr, &again), 0);
    EXPECT_EQ(fs::file_size(file), before);
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
  {
    Plugin plugin;
    void* instance = plugin.Open(file);
    ASSERT_NE(instance, nullptr);
    ExpectEdited(TimesOf(plugin, instance), reel);
    EXPECT_EQ(GetBlock(plugin, instance, kBlock), "the third take");
    if (c.dv) {
      // The DV defaults: pull-up mode 1 (none), phase 0; the stored aspect.
      EXPECT_EQ(GetBlock(plugin, instance, 0x546C7570), std::string("\1\0\0\0", 4));  // 'Tlup'
      EXPECT_EQ(GetBlock(plugin, instance, 0x536C7570), std::string(4, '\0'));        // 'Slup'
      const std::string aspect = GetBlock(plugin, instance, 0x43766D41);              // 'CvmA'
      ASSERT_EQ(aspect.size(), 20u);
      EXPECT_EQ(aspect.substr(0, 4), "PARf");
      // The DV pixel of the file's system, each ratio in its own terms.
      const auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(aspect[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(aspect[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(aspect[at + 2])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(aspect[at + 3]));
      };
      EXPECT_EQ(be32(12), c.ntsc ? 10u : 59u);
      EXPECT_EQ(be32(16), c.ntsc ? 11u : 54u);
    }
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
  EXPECT_EQ(PacketHashes(file), frames);
  EXPECT_EQ(
      RunTool("ffprobe -v warning -show_entries format=format_name -of csv=p=0 " + Quote(file) + " 2>&1"),
      "avi\n");
  if (c.walkable) {
    const std::string walker = std::string(KELVRA_RIFF_WALKER);
    int status = -1;
    const std::string walk = RunTool("python3 " + Quote(walker) + " --trailing " + Quote(file), &status);
    EXPECT_EQ(status, 0) << walk;
    EXPECT_EQ(walk.find("error"), std::string::npos) << walk;
    // Tdat, Cdat, then the block twice (the second of another size).
    EXPECT_NE(walk.find("trailing_chunks 4\n"), std::string::npos) << walk;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ChunkWriteTest,
                         ::testing::Values(WriteCase{"ffmpeg_dv", &avitest::FfmpegDv, true, false, false},
                                           WriteCase{"program_type1", &avitest::Type1Take, true, true, false},
                                           WriteCase{"program_type2", &avitest::Type2Take, true, true, false},
                                           WriteCase{"split_uyvy", &SplitUyvy, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes past the last RIFF piece belong to nobody: nothing is appended over
// them, and a disk that fills mid-write leaves the file as it was.
TEST(ChunkWriteEdges, AWriteThatCannotBeMadeLeavesTheFileAsItWas) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string source = avitest::FfmpegDv();
  ASSERT_FALSE(source.empty());

  const std::string tailed = CopyOf(source, "chunks-tailed.avi");
  { std::ofstream(tailed, std::ios::app | std::ios::binary) << "trailing bytes of another tool"; }
  const std::string tailedBefore = ReadFile(tailed);
  {
    Plugin plugin;
    void* instance = plugin.Open(tailed);
    ASSERT_NE(instance, nullptr);
    EXPECT_LT(SetBlock(plugin, instance, 0x54455354, "refused"), 0);
    // A block named as the main header would take its place: refused.
    EXPECT_LT(SetBlock(plugin, instance, 0x61766968 /* 'avih' */, std::string(56, 'x')), 0);
    ImporterTimeInfoRecord edited = EditedTimes(instance, "Reel");
    EXPECT_EQ(plugin.Call(ImportSelector::SetTimeInfo, nullptr, &edited), 0);
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
  EXPECT_TRUE(ReadFile(tailed) == tailedBefore);

  const std::string full = CopyOf(source, "chunks-full.avi");
  const std::string fullBefore = ReadFile(full);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file may not grow by a byte.
    signal(SIGXFSZ, SIG_IGN);
    const auto size = static_cast<rlim_t>(fullBefore.size());
    rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    Plugin plugin;
    void* instance = plugin.Open(full);
    const std::int32_t result = instance != nullptr ? SetBlock(plugin, instance, 0x54455354, "no room") : 0;
    if (instance != nullptr) plugin.Call(ImportSelector::CloseFile, nullptr, instance);
    _exit(result < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(ReadFile(full) == fullBefore);
}

}  // namespace
