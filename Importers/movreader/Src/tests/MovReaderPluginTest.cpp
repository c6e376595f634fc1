// The plug-in file as the host sees it: loaded, asked for its formats, and
// driven through one DV movie of ffmpeg's to its information, timecode, reel,
// recording date and sound. Judged by ffprobe, ffmpeg, readelf and nm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ImporterFrame/testing/CPixPixels.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "Movscan/Movie.h"
#include "Sprigwell/SprigwellSupport.h"
#include "base/Paths.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "hostsuites/MediaAcceleratorSuite.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

using ImporterFrame::testing::At;

// The host's accelerator suite, kept in memory: how many files were
// registered, and the last one, which FindFile answers for any key it was
// registered with.
struct Accelerators {
  static inline std::string folder;
  static inline int registered = 0;
  static inline std::string lastIdentity, lastKey;
  static inline std::u16string lastPath;
  static std::int32_t GetFolder(const char16_t*, std::int32_t, char16_t* out) {
    std::copy(folder.begin(), folder.end(), out);
    out[folder.size()] = 0;
    return 0;
  }
  static std::int32_t GetMediaIdentity(const char16_t*, std::int32_t, char* identity, char*) {
    std::strcpy(identity, "11111111-2222-3333-4444-555555555555");
    return 0;
  }
  static std::int32_t RegisterFile(const char* identity, const char* key, const char16_t* path,
                                   const char16_t*, const char16_t*) {
    ++registered;
    lastIdentity = identity;
    lastKey = key;
    lastPath = path;
    return 0;
  }
  static std::int32_t FindFile(std::int32_t, char16_t* out, const char* identity, const char* key,
                               const char16_t*) {
    if (lastIdentity != identity || lastKey != key) return -1;
    std::copy(lastPath.begin(), lastPath.end(), out);
    out[lastPath.size()] = 0;
    return 0;
  }
  static constexpr MediaAcceleratorSuite kTable{&GetFolder, &GetMediaIdentity, &RegisterFile, &FindFile};
  static std::int32_t Acquire(const char* name, std::int32_t version, const void** suite) {
    if (std::string(name) != kMediaAcceleratorSuiteName || version != 3) return -1;
    *suite = &kTable;
    return 0;
  }
  static std::int32_t Release(const char*, std::int32_t) { return 0; }
  static constexpr CvBasicSuite kBasic{&Acquire, &Release};
  static const CvBasicSuite* Basic() { return &kBasic; }
};

// The plug-in file as the host loads it.
class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  // `basic`: the host's basic suite the plug-in asks for its suites.
  explicit Plugin(const CvBasicSuite* (*basic)() = &Accelerators::Basic)
      : PluginFile(KELVRA_MOVREADER_PLUGIN, basic) {}

  // Opens `path`: the instance, or null with the answer in `result`.
  void* Open(const std::string& path, std::int32_t* result) {
    std::int32_t flag = 0;
    void* instance = OpenFile(path, 0x4D6F6F56, 7, result, &flag);  // 'MooV'
    if (*result == 0) {
      EXPECT_EQ(flag, 1);
    }
    return instance;
  }

  // Opens `path` and describes its streams: the instance, or null.
  void* OpenDescribed(const std::string& path) {
    std::int32_t result = -1;
    void* instance = Open(path, &result);
    EXPECT_EQ(result, 0) << path;
    if (result != 0) return nullptr;
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    result = Call(ImportSelector::GetInfo, nullptr, &info);
    EXPECT_EQ(result, 0) << path;
    return result == 0 ? instance : nullptr;
  }
};

// The recording date through selector 55, which must be the one ffmpeg's
// DV muxer wrote (creation_time=2009-05-04T10:20:30Z): the record.
ImporterRecordDateRecord RecordingDateOf(Plugin& plugin, void* instance) {
  ImporterRecordDateRecord date{};
  date.day = 184;
  EXPECT_EQ(plugin.Call(ImportSelector::GetRecordDateTime, &date, instance), 0);
  double seconds = 0;
  std::memcpy(&seconds, date.seconds, sizeof seconds);
  EXPECT_EQ(date.day, 4);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.year, 2009);
  EXPECT_EQ(date.hours * 3600 + date.minutes * 60 + seconds, 10 * 3600 + 20 * 60 + 30);
  return date;
}

std::string DvMovie() {
  return SharedFile("dv-wide.mov", [](const std::string& out) {
    const std::string dv = out + ".dv";
    return RunCommand(
               "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 -pix_fmt yuv420p "
               "-metadata creation_time=2009-05-04T10:20:30Z -aspect 16:9 -f dv " +
               Quote(dv)) &&
           RunCommand("ffmpeg -v error -y -i " + Quote(dv) +
                      " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.4 -map 0:v -map 1:a -c:v copy "
                      "-c:a pcm_s16le -timecode 01:00:00:00 -metadata:s:v reel_name=A001 -f mov " +
                      Quote(out));
  });
}

TEST(MovReaderPluginTest, TheFileCarriesItsIdAndExportsOnlyItsEntry) {
  if (!HaveTool("readelf") || !HaveTool("nm")) GTEST_SKIP() << "binutils missing";
  const std::string dump = RunTool(std::string("readelf -x .kvres ") + KELVRA_MOVREADER_PLUGIN);
  // 'TYPE' 1000 holding 'IMPT', 'IMPT' 1000 holding 'MooV' (each behind two zero bytes).
  std::string hex;
  for (std::size_t at = 0; (at = dump.find("  0x", at)) != std::string::npos; at += 4) {
    std::size_t from = dump.find(' ', at + 4);
    for (int word = 0; word < 4; ++word) {
      hex += dump.substr(from + 1, 8);
      from += 9;
    }
  }
  EXPECT_NE(hex.find("54595045e803000006000000000054504d49"), std::string::npos) << hex.substr(0, 400);
  EXPECT_NE(hex.find("54504d49e8030000060000000000566f6f4d"), std::string::npos) << hex.substr(0, 400);
  const std::string exports = RunTool(std::string("nm -D --defined-only ") + KELVRA_MOVREADER_PLUGIN +
                                      " | awk '$2 ~ /[TDB]/ {print $3}'");
  EXPECT_EQ(exports, "xImportEntry\n");
}

TEST(MovReaderPluginTest, StartsWithItsCapabilitiesAndOffersItsFileTypes) {
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "with the QuickTime server" : "without the QuickTime server");
    // The debug switch stands for a platform whose server cannot be used.
    if (server)
      unsetenv("KELVRA_DEBUG_SWITCHES");
    else
      setenv("KELVRA_DEBUG_SWITCHES", "QTServerUnavailable=1", 1);
    Plugin plugin;
    ASSERT_TRUE(plugin.Loaded()) << dlerror();
    ImporterInfoRecord info{};
    EXPECT_EQ(plugin.Call(ImportSelector::Init, &info, nullptr), 0);
    EXPECT_EQ(info.canSave, 1u);
    EXPECT_EQ(info.keepLoaded, 1u);
    EXPECT_EQ(info.canAsync, 1u);
    EXPECT_EQ(info.canTrim, 1u);
    EXPECT_EQ(info.avoidAudioConform, 1u);
    EXPECT_EQ(info.priority, 0);
    EXPECT_EQ(plugin.Call(ImportSelector::QuerySupportsVersion7, nullptr, nullptr), 100);
    EXPECT_EQ(plugin.Call(ImportSelector::QuerySupportsVersion8, nullptr, nullptr), 101);

    ImporterIndFormatRecord format{};
    ASSERT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(0), &format), 0);
    EXPECT_EQ(format.filetype, 0x4D6F6F56u);
    EXPECT_EQ(format.flags, 0xE618u);
    EXPECT_STREQ(format.formatName, "QuickTime Movie");
    EXPECT_STREQ(format.formatShortName, "QuickTime");
    EXPECT_EQ(std::string(format.platformExtension, 25),
              std::string("mov\0003gp\0003g2\0mp4\0m4v\0m4a\0\0", 25));
    // The server adds PICT, DV streams and AIFF sound.
    const struct {
      std::intptr_t index;
      std::uint32_t type;
      const char* extensions;
      std::size_t length;
    } more[] = {{1, 0x50494354u, "pic\0pct\0pict\0", 14},
                {2, 0x44562020u, "dv\0", 4},
                {3, 0x41494646u, "aif\0aiff\0", 10}};
    for (const auto& m : more) {
      ImporterIndFormatRecord other{};
      EXPECT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(m.index), &other),
                server ? 0 : 301)
          << m.index;
      if (!server) continue;
      EXPECT_EQ(other.filetype, m.type);
      EXPECT_EQ(std::string(other.platformExtension, m.length), std::string(m.extensions, m.length));
    }
    for (std::intptr_t index : {4, -1})
      EXPECT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(index), &format), 301)
          << index;

    void* block = nullptr;
    ASSERT_EQ(plugin.Call(ImportSelector::GetSubTypeNames, reinterpret_cast<void*>(0x4D6F6F56), &block), 0);
    ASSERT_NE(block, nullptr);
    // The host learns the count from the block's size; '2vuy' is always
    // there (in the server's place or added last), so the entries are read
    // up to it, never past the block.
    std::vector<ImporterSubTypeEntry> entries;
    for (std::size_t i = 0; i < 4096; ++i) {
      ImporterSubTypeEntry e;
      std::memcpy(&e, static_cast<const char*>(block) + i * sizeof e, sizeof e);
      entries.push_back(e);
      if (e.subcode == 0x32767579u) break;  // '2vuy' comes last or after the server's own
    }
    std::free(block);  // the host owns and frees the block
    const auto named = [&](std::uint32_t code) {
      for (const ImporterSubTypeEntry& e : entries)
        if (e.subcode == code) return std::u16string(e.name);
      return std::u16string();
    };
    EXPECT_EQ(named(0x76323130u), u"Uncompressed YUV 10 bit 4:2:2");
    EXPECT_EQ(named(0x32767579u), u"Uncompressed YUV 8 bit 4:2:2");
    if (!server) {
      ASSERT_EQ(entries.size(), 2u);
      EXPECT_EQ(entries[0].subcode, 0x76323130u);
    } else {
      // libavcodec's decoders under their QuickTime codec types.
      EXPECT_EQ(named(0x61766331u), u"H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10");  // 'avc1'
      EXPECT_FALSE(named(0x6a706567u).empty());                                     // 'jpeg'
    }
    for (int s : {2, 5, 24, 41, 53, 57, 58})
      EXPECT_EQ(plugin.Call(ImportSelector(s), nullptr, nullptr), 3) << s;
    EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
  }
  unsetenv("KELVRA_DEBUG_SWITCHES");
}

const char kDetailsGolden[] =
    "\r\nQuickTime Details:\nMovie contains 1 video track(s), 1 audio track(s) and 1 timecode track(s).\n"
    "\r\n\r\nVideo:\n"
    "\r\nThere are 10 frames with a duration of 1/25th."  // ffprobe: 10 frames at 25 fps
    "\r\n\r\nVideo track 1:\nDuration is 0:00:00:10\nAverage frame rate is 25.00 fps\n\n"
    "Video track 1 contains 1 type(s) of video data:\n"
    "\r\nVideo data block #1:\nFrame Size = 720 x 576\nCompressor = dvcp\nQuality = Low ()"
    "\r\nTemporal = Low ()\r\n"
    "\r\n\r\nAudio:\n"
    "\r\nAudio track 1 contains 1 type(s) of audio data:\n"
    "\r\nAudio data block #1:\nFormat = 16 bit - Mono\nRate = 48000 Hz\nCompressor = sowt\n\r\n"
    "\r\nTimecode:\n"
    "\r\nTimecode track 1 contains 1 type(s) of data:\n"
    "\r\nTimecode data block #1:\nStart Time = 01:00:00:00\nReel name = A001\n\r\n";

TEST(MovReaderPluginTest, ADvMovieOpensToItsInformationTimecodeReelDateAndSound) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = DvMovie();
  ASSERT_FALSE(path.empty());
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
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
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), 720);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), 576);
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), 0x64766370u);  // 'dvcp', as ffprobe's codec tag
  EXPECT_EQ(b[kCvFileInfo_FieldType], 2);                             // DV: lower field first
  // 16:9 PAL DV, as the frames' display flag says.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), 118);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), 81);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_CanAsync), 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_DirectSourceVideo), 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_StartFrames), 0);
  const std::int32_t scale = At<std::int32_t>(b, kCvFileInfo_TimeBaseRate);
  const std::int32_t sample = At<std::int32_t>(b, kCvFileInfo_TimeBaseSample);
  ASSERT_GT(sample, 0);
  EXPECT_EQ(scale / sample, 25);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length) / sample, 10);  // ffprobe: 10 frames
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), 1);
  EXPECT_EQ(At<float>(b, kCvFileInfo_SampleRate), 48000.0f);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_SampleType), 3);
  EXPECT_EQ(
      At<std::uint64_t>(b, kCvFileInfo_SampleFrames),
      std::stoull(RunTool("ffprobe -v error -select_streams a -show_entries stream=duration_ts -of csv=p=0 " +
                          Quote(path))));

  const ImporterRecordDateRecord date = RecordingDateOf(plugin, instance);
  EXPECT_TRUE(std::all_of(date.reserved, date.reserved + sizeof date.reserved,
                          [](unsigned char c) { return c == 0; }));

  ImporterTimeInfoRecord time{};
  time.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetTimeInfo, nullptr, &time), 0);
  const auto text = [&time](int offset) {
    return std::string(reinterpret_cast<const char*>(time.bytes + offset));
  };
  EXPECT_EQ(text(kCvTimeInfo_AltTimecode), "01:00:00:00");  // ffprobe's timecode tag
  EXPECT_EQ(text(kCvTimeInfo_Timecode), "01:00:00:00");
  EXPECT_EQ(text(kCvTimeInfo_AltReelName), "A001");  // ffprobe's reel_name tag
  EXPECT_EQ(text(kCvTimeInfo_ReelName), "A001");

  // The sound as ffmpeg decodes it to float, sample for sample.
  const std::vector<std::uint8_t> expected =
      ReadBytes(SharedFile("dv-wide.f32", [&path](const std::string& out) {
        return RunCommand("ffmpeg -v error -y -i " + Quote(path) + " -map 0:a -f f32le " + Quote(out));
      }));
  const std::size_t frames = expected.size() / 4;
  std::vector<float> channel(frames + 100, 7.0f);
  float* buffers[] = {channel.data()};
  ImporterAudioRecord audio{};
  audio.position = 0;
  audio.frameCount = static_cast<std::int32_t>(frames + 100);
  audio.channels = buffers;
  audio.privateData = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &audio), 0);
  EXPECT_EQ(std::memcmp(channel.data(), expected.data(), expected.size()), 0);
  EXPECT_TRUE(std::all_of(channel.begin() + static_cast<std::ptrdiff_t>(frames), channel.end(),
                          [](float f) { return f == 0.0f; }));  // silence past the end
  audio.position = static_cast<std::int64_t>(frames);
  EXPECT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &audio), 5);

  ImporterIndPixelFormatRecord pixels{};
  pixels.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<void*>(0), &pixels), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pixels.outPixelFormat), 4), "dvp2");
  EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<void*>(1), &pixels), 301);
  ImporterIndPixelFormatRecord none{};
  EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<void*>(0), &none), 5);
  ImporterFrameSizeRecord size{};
  size.privateData = instance;
  size.index = 3;
  ASSERT_EQ(plugin.Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 0);
  EXPECT_EQ(size.width, 720);
  EXPECT_EQ(size.height, 576);

  // The details text of the clip's properties, byte for byte.
  std::vector<char> details(4096, 'x');
  ImporterAnalysisRecord analysis{};
  analysis.privatedata = instance;
  analysis.timeDisplay = 25 | 0x20000;  // 25 fps, non-drop timecode
  analysis.text = details.data();
  analysis.textSize = static_cast<std::int32_t>(details.size());
  ASSERT_EQ(plugin.Call(ImportSelector::GetAnalysisText, nullptr, &analysis), 0);
  EXPECT_EQ(std::string(details.data()), kDetailsGolden);

  // The data-rate list sums to what ffprobe's packets say.
  ImporterAnalysisRecord rates{};
  rates.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetDataRateAnalysis, nullptr, &rates), 0);
  ASSERT_EQ(rates.rateBytes, 10 * 8);
  std::vector<std::uint32_t> entries(2 * 10 + 2, 0xDEADBEEF);
  rates.rates = entries.data();
  rates.rateBytes = 9 * 8;  // room for nine: the tenth is not written
  ASSERT_EQ(plugin.Call(ImportSelector::GetDataRateAnalysis, nullptr, &rates), 0);
  EXPECT_EQ(rates.rateBytes, 10 * 8);
  EXPECT_EQ(entries[18], 0xDEADBEEFu);
  entries.assign(entries.size(), 0);
  rates.rateBytes = 10 * 8;
  ASSERT_EQ(plugin.Call(ImportSelector::GetDataRateAnalysis, nullptr, &rates), 0);
  std::uint64_t durations = 0, sizes = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_NE(entries[2 * i] & 0x80000000u, 0u);
    durations += entries[2 * i] & 0x7FFFFFFFu;
    sizes += entries[2 * i + 1];
  }
  EXPECT_EQ(std::to_string(durations) + " " + std::to_string(sizes) + "\n",
            RunTool("ffprobe -v error -select_streams v -show_entries packet=duration,size -of csv=p=0 " +
                    Quote(path) +
                    " | python3 -c \"import sys; r=[l.split(',') for l in sys.stdin if l.strip()]; "
                    "print(sum(int(a) for a,b in r), sum(int(b) for a,b in r))\""));

  EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
}

TEST(MovReaderPluginTest, OneAcceleratorFilePerInstanceFoundAgainOnTheNextOpen) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = DvMovie();
  Accelerators::folder = TempPath("accelerators");
  std::filesystem::create_directories(Accelerators::folder);
  // What an earlier case of this process registered is forgotten.
  Accelerators::registered = 0;
  Accelerators::lastIdentity.clear();
  Accelerators::lastKey.clear();
  Accelerators::lastPath.clear();
  Plugin plugin;
  for (int open = 0; open < 2; ++open) {
    std::int32_t result = -1;
    void* instance = plugin.Open(path, &result);
    ASSERT_EQ(result, 0);
    for (std::int32_t stream = 0; stream < 2; ++stream) {
      ImporterFileInfoRecord info{};
      info.privatedata = instance;
      std::memcpy(info.bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
      plugin.Call(ImportSelector::GetInfo, nullptr, &info);
    }
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
    // The first instance writes one file for both streams; the second finds it current.
    EXPECT_EQ(Accelerators::registered, 1) << "open " << open;
  }
  const std::vector<std::uint8_t> file =
      ReadBytes(std::string(Accelerators::lastPath.begin(), Accelerators::lastPath.end()));
  ASSERT_GE(file.size(), 41u + 8u);
  EXPECT_EQ(file[0], 4);
  EXPECT_EQ(std::string(file.begin() + 41, file.begin() + 45), "MSDB");
}

// The first second of sound of an open instance, or empty when it cannot
// be read.
std::vector<float> SoundOf(Plugin& plugin, void* instance) {
  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  if (plugin.Call(ImportSelector::GetInfo, nullptr, &info) != 0) return {};
  std::vector<float> channel(4800);
  float* buffers[] = {channel.data()};
  ImporterAudioRecord audio{};
  audio.frameCount = static_cast<std::int32_t>(channel.size());
  audio.channels = buffers;
  audio.privateData = instance;
  if (plugin.Call(ImportSelector::ImportAudio, nullptr, &audio) != 0) return {};
  return channel;
}

TEST(MovReaderPluginTest, SavingCopiesOrMovesTheFileAndNeverLosesIt) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string movie = DvMovie();
  const std::string bytes = [&movie] {
    const std::vector<std::uint8_t> b = ReadBytes(movie);
    return std::string(b.begin(), b.end());
  }();
  const std::string other = "an older file that must stay as it is\n";
  const std::string garbage = "no longer a movie\n";
  enum Before { kNothing, kOtherFile, kSourceGone, kSourceSpoilt };
  struct Case {
    const char* name;
    bool move;
    Before before;  // what stands at the destination, or what became of the source, before the save
    std::int32_t answer;
    const std::string* sourceAfter;       // null: no file
    const std::string* destinationAfter;  // null: no file
    bool readsDestination;                // the instance works on the destination afterwards
  } cases[] = {
      {"copy", false, kNothing, 0, &bytes, &bytes, true},
      {"move", true, kNothing, 0, nullptr, &bytes, true},
      // A destination that exists is never replaced by a move.
      {"move-onto-a-file", true, kOtherFile, 14, &bytes, &other, false},
      // A copy that fails leaves the destination as it was, even one that would open.
      {"copy-of-a-lost-source", false, kSourceGone, 14, nullptr, &bytes, false},
      // The saved file does not open: the copy is removed, the moved file moved back.
      {"copy-that-does-not-open", false, kSourceSpoilt, 14, &garbage, nullptr, false},
      {"move-that-does-not-open", true, kSourceSpoilt, 14, &garbage, nullptr, false},
  };
  Plugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Afresh: a run of the test earlier in this process left its files.
    const std::string folder = TempPath(std::string("save-") + c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/take.mov", destination = folder + "/saved.mov";
    ASSERT_TRUE(kelvra::testkit::WriteFile(source, bytes));
    std::int32_t result = -1;
    void* instance = plugin.Open(source, &result);
    ASSERT_EQ(result, 0);
    const std::vector<float> sound = SoundOf(plugin, instance);
    ASSERT_FALSE(sound.empty());
    if (c.before == kOtherFile) {
      ASSERT_TRUE(kelvra::testkit::WriteFile(destination, other));
    }
    if (c.before == kSourceGone) {
      ASSERT_TRUE(kelvra::testkit::WriteFile(destination, bytes));
      std::filesystem::remove(source);
    }
    if (c.before == kSourceSpoilt) {
      ASSERT_TRUE(kelvra::testkit::WriteFile(source, garbage));
    }

    const std::u16string from(source.begin(), source.end()), to(destination.begin(), destination.end());
    ImporterSaveRecord save{};
    save.privatedata = instance;
    save.sourcePath = from.c_str();
    save.destinationPath = to.c_str();
    save.move = c.move ? 1 : 0;
    EXPECT_EQ(plugin.Call(ImportSelector::SaveFile, &save, nullptr), c.answer);
    const auto contents = [](const std::string& path) -> std::optional<std::string> {
      if (!std::filesystem::exists(path)) return std::nullopt;
      const std::vector<std::uint8_t> b = ReadBytes(path);
      return std::string(b.begin(), b.end());
    };
    EXPECT_EQ(contents(source), c.sourceAfter ? std::optional<std::string>(*c.sourceAfter) : std::nullopt);
    EXPECT_EQ(contents(destination),
              c.destinationAfter ? std::optional<std::string>(*c.destinationAfter) : std::nullopt);
    if (c.readsDestination) {
      // The instance now reads the saved file, even with the source gone.
      std::filesystem::remove(source);
      EXPECT_EQ(SoundOf(plugin, instance), sound);
    }
    // The temporary file of a copy never stays behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, static_cast<std::size_t>(std::filesystem::exists(source)) +
                         static_cast<std::size_t>(std::filesystem::exists(destination)));
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  }
}

TEST(MovReaderPluginTest, FilesNamedMp4Or3gpAreNotTrimmed) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::vector<std::uint8_t> bytes = ReadBytes(DvMovie());
  struct Case {
    const char* name;
    std::int32_t answer;
  } cases[] = {{"clip.MP4", 20}, {"clip.3Gp", 20}, {"clip.mov", 0}, {"clip", 0}, {"clip.mp4.mov", 0}};
  Plugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath(std::string("trim-") + c.name);
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    std::int32_t result = -1;
    void* instance = plugin.Open(path, &result);
    ASSERT_EQ(result, 0);
    ImporterTrimCheckRecord check{};
    check.privatedata = instance;
    check.inPoint = 2;
    check.duration = 5;
    EXPECT_EQ(plugin.Call(ImportSelector::CheckTrim, &check, nullptr), c.answer);
    EXPECT_EQ(check.inPoint, 2);  // the range is left as asked
    EXPECT_EQ(check.duration, 5);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  }
}

// A trim through the plug-in as the host asks for one: frames 2 to 6 of the
// movie, judged by ffmpeg's framemd5 and ffprobe's timecode.
TEST(MovReaderPluginTest, ATrimCopiesTheRangeOfTheOpenMovie) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = DvMovie();
  const auto hashes = [](const std::string& movie) {
    std::istringstream lines(
        RunTool("ffmpeg -v error -i " + Quote(movie) + " -map 0:v -c copy -f framemd5 -"));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
    return out;
  };
  Plugin plugin;
  std::int32_t result = -1;
  void* instance = plugin.Open(path, &result);
  ASSERT_EQ(result, 0);
  const std::string out = TempPath("plugin-trim.mov");
  const std::u16string out16(out.begin(), out.end());
  ImporterTrimRecord trim{};
  trim.privatedata = instance;
  trim.inPoint = 2;
  trim.duration = 5;
  trim.keepAudio = trim.keepVideo = 1;
  trim.rateValue = 25;
  trim.rateScale = 1;
  trim.destinationPath = out16.c_str();
  ASSERT_EQ(plugin.Call(ImportSelector::TrimFile, &trim, nullptr), 0);
  const std::vector<std::string> all = hashes(path);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(hashes(out), std::vector<std::string>(all.begin() + 2, all.begin() + 7));
  EXPECT_EQ(RunTool("ffprobe -v error -select_streams v -show_entries stream_tags=timecode -of csv=p=0 " +
                    Quote(out)),
            "01:00:00:02\n");
  trim.inPoint = 10;  // past the last frame
  EXPECT_EQ(plugin.Call(ImportSelector::TrimFile, &trim, nullptr), 22);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
}

TEST(MovReaderPluginTest, AFileThatIsNoMovieLeavesNoInstance) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  const std::string path = TempPath("words.mov");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, "no movie at all, only words\n"));
  std::int32_t result = 0;
  EXPECT_EQ(plugin.Open(path, &result), nullptr);
  EXPECT_EQ(result, 29);
  EXPECT_EQ(plugin.Open(TempPath("missing.mov"), &result), nullptr);
  EXPECT_EQ(result, 31);
}

}  // namespace

constexpr std::int64_t kTicks25 = yulmediatypes::kTicksPerSecond / 25;
constexpr std::int64_t kTicks2997 = yulmediatypes::kTicksPerSecond * 1001 / 30000;

// The host's own suites, as the program registers them.
class MovReaderFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
    ASSERT_EQ(
        basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&pix2_)), 0);
  }
  void TearDown() override { QV::SprigwellSupport::Shutdown(); }

  // The frame at `ticks` through GetSourceVideo: its rows of `rowLength`
  // bytes (0: the whole buffer, as a DV frame lies) appended to `out`. The
  // answer of the call.
  std::int32_t Fetch(Plugin& plugin, void* instance, std::int64_t ticks, std::size_t rowLength,
                     std::int32_t rows, std::vector<std::uint8_t>* out) {
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = ticks;
    request.outFrame = &made;
    const std::int32_t result = plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request);
    if (result != 0) {
      EXPECT_EQ(made, nullptr);
      return result;
    }
    ImporterFrame::testing::TakeCPixPixels(pix_, pix2_, made, rowLength, rows, out);
    return 0;
  }

  // The plug-in started as the host starts it (so with its QuickTime
  // server) and `movie` opened: the instance, or null.
  static void* StartedAndOpened(Plugin& plugin, const std::string& movie) {
    ImporterInfoRecord start{};
    if (!plugin.Loaded() || plugin.Call(ImportSelector::Init, &start, nullptr) != 0) return nullptr;
    std::int32_t result = -1;
    void* instance = plugin.Open(movie, &result);
    return result == 0 ? instance : nullptr;
  }

  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
};

// Every native codec's frames as the host receives them, handed to ffmpeg in
// their own format and decoded to BGRA, equal ffmpeg's BGRA decode of the
// movie itself.
TEST_F(MovReaderFrames, NativeFramesDecodeAsFfmpegDecodesTheMovie) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* name;
    const char* make;  // ffmpeg's output options for the movie
    int width, height;
    std::size_t rowLength;  // bytes of one delivered row; 0: DV frames whole
    const char* input;      // ffmpeg's input options for the delivered bytes
    std::int64_t ticksPerFrame = kTicks25;
  } cases[] = {
      {"dvcp", "-pix_fmt yuv420p -c:v dvvideo", 720, 576, 0, "-f dv"},
      {"dvc", "-pix_fmt yuv411p -c:v dvvideo -r 30000/1001", 720, 480, 0, "-f dv", kTicks2997},
      {"dv5p", "-pix_fmt yuv422p -c:v dvvideo", 720, 576, 0, "-f dv"},
      {"dvh5", "-pix_fmt yuv422p -c:v dvvideo -s 1440x1080", 1440, 1080, 0, "-f dv"},
      {"2vuy", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 64, 48, 128,
       "-f rawvideo -pix_fmt uyvy422 -s 64x48"},
      {"v210", "-c:v v210", 96, 48, 256, "-f v210 -s 96x48"},
      {"raw24", "-pix_fmt rgb24 -c:v rawvideo", 64, 48, 256, "-f rawvideo -pix_fmt bgra -s 64x48"},
      {"raw32", "-pix_fmt argb -c:v rawvideo", 64, 48, 256, "-f rawvideo -pix_fmt bgra -s 64x48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string movie =
        SharedFile(std::string("frames-") + c.name + ".mov", [&](const std::string& out) {
          return RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v 3 " +
                            c.make + " -f mov " + Quote(out));
        });
    ASSERT_FALSE(movie.empty());
    Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
    ASSERT_TRUE(plugin.Loaded());
    void* instance = plugin.OpenDescribed(movie);
    ASSERT_NE(instance, nullptr);

    std::vector<std::uint8_t> delivered;
    for (int f = 0; f < 3; ++f)
      ASSERT_EQ(Fetch(plugin, instance, f * c.ticksPerFrame, c.rowLength, c.height, &delivered), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);

    const std::string ours = TempPath(std::string("frames-ours-") + c.name);
    {
      std::FILE* file = std::fopen(ours.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fwrite(delivered.data(), 1, delivered.size(), file);
      std::fclose(file);
    }
    const std::string theirs = ours + ".theirs.bgra", decoded = ours + ".bgra";
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(movie) +
                           " -frames:v 3 -f rawvideo -pix_fmt bgra " + Quote(theirs)));
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y " + std::string(c.input) + " -i " + Quote(ours) +
                           " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
    const std::vector<std::uint8_t> want = ReadBytes(theirs), got = ReadBytes(decoded);
    EXPECT_EQ(want.size(), static_cast<std::size_t>(c.width) * c.height * 4 * 3);
    EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
  }
}

// A frame past the end, a request before GetInfo and a host without the
// CPix suites get clear answers and no buffer.
TEST_F(MovReaderFrames, RequestsThatCannotBeServedAnswerClearly) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string movie = DvMovie();
  ASSERT_FALSE(movie.empty());
  std::vector<std::uint8_t> none;
  {
    Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
    std::int32_t result = -1;
    void* instance = plugin.Open(movie, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Fetch(plugin, instance, 0, 0, 0, &none), 3);  // nothing described yet
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
    EXPECT_EQ(Fetch(plugin, instance, 10 * kTicks25, 0, 0, &none), 5);  // past the end
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  }
  {
    Plugin plugin;  // a host with the accelerator suite alone
    void* instance = plugin.OpenDescribed(movie);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Fetch(plugin, instance, 0, 0, 0, &none), 99);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  }
  EXPECT_TRUE(none.empty());
}

// With the host's own accelerator store the movie's index file is written
// once, under the cache folder, and registered where the sqlite3 shell sees it.
TEST_F(MovReaderFrames, TheHostsAcceleratorStoreKeepsOneIndexFilePerMovie) {
  if (!HaveTool("ffmpeg") || !HaveTool("sqlite3")) GTEST_SKIP() << "ffmpeg or sqlite3 missing";
  // A movie of its own, new to the store: tests running beside it open the
  // shared one, and earlier runs, in this process too, registered theirs.
  static int run = 0;
  const std::string name = "accelerated-" + std::to_string(::getpid()) + "-" + std::to_string(run++) + ".mov";
  const std::string movie = TempPath(name);
  ASSERT_FALSE(DvMovie().empty());
  std::filesystem::copy_file(DvMovie(), movie, std::filesystem::copy_options::overwrite_existing);
  const std::string store = base::CacheDir() + "/Media Accelerators/accelerators.db";
  const auto count = [&] {
    // Other tests of this program use the store at the same time.
    return RunTool("sqlite3 -cmd '.timeout 5000' " + Quote(store) +
                   " \"SELECT count(*) FROM accelerators WHERE media = '" + movie +
                   "' AND extension = 'qtindex'\"");
  };
  for (int open = 0; open < 2; ++open) {
    Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
    void* instance = plugin.OpenDescribed(movie);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
    EXPECT_EQ(count(), "1\n");
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(base::CacheDir() + "/Media Accelerators"))
    files += entry.path().filename().string().find(name + ".qtindex") == 0 ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// Movies the native reader leaves to the QuickTime server: their pictures
// decode as ffmpeg decodes them, and sound the server reads comes in order
// as ffmpeg's float decode.
TEST_F(MovReaderFrames, TheServerDecodesWhatTheNativeReaderLeavesAsFfmpegDoes) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* name;
    const char* make;  // ffmpeg's output options for the movie
    const char* tag;   // the video codec type, as ffprobe names it
    bool serverSound;
  } cases[] = {
      {"h264-aac", "-c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac", "avc1", true},
      {"prores-pcm", "-c:v prores_ks -profile:v 2 -c:a pcm_s16le", "apcn", false},
      {"mjpeg-ima4", "-c:v mjpeg -c:a adpcm_ima_qt", "jpeg", true},
  };
  constexpr int kWidth = 320, kHeight = 240, kFrames = 25;
  constexpr std::size_t kBgraBytes = std::size_t{kWidth} * kHeight * 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie =
        SharedFile(std::string("server-") + c.name + ".mov", [&](const std::string& out) {
          return RunCommand(
              "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
              "sine=frequency=997:sample_rate=48000 -t 1 -ac 2 " +
              std::string(c.make) + " -f mov " + Quote(out));
        });
    ASSERT_FALSE(movie.empty());
    EXPECT_EQ(
        RunTool("ffprobe -v error -select_streams v -show_entries stream=codec_tag_string -of csv=p=0 " +
                Quote(movie)),
        std::string(c.tag) + "\n");
    const std::string decoded = TempPath(std::string("server-") + c.name + ".bgra");
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
    const std::vector<std::uint8_t> pictures = ReadBytes(decoded);
    ASSERT_EQ(pictures.size(), kFrames * kBgraBytes);

    Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
    void* instance = StartedAndOpened(plugin, movie);
    ASSERT_NE(instance, nullptr);
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
    const unsigned char* b = info.bytes;
    ASSERT_EQ(b[kCvFileInfo_HasVideo], 1);
    EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype),
              QT::FourCC(*reinterpret_cast<const char(*)[5]>(c.tag)));
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), kWidth);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), kHeight);
    // ffprobe: 25 frames a second, 1 s.
    const auto scale = At<std::int32_t>(b, kCvFileInfo_TimeBaseRate);
    const auto sample = At<std::int32_t>(b, kCvFileInfo_TimeBaseSample);
    ASSERT_GT(sample, 0);
    EXPECT_EQ(scale, 25 * sample);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), kFrames * sample);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_StartFrames), 0);
    ImporterIndPixelFormatRecord pixel{};
    pixel.privatedata = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
    EXPECT_EQ(pixel.outPixelFormat, 0x61726762u);  // bytes "bgra"

    // In order, back, and a time between two frames (the earlier one).
    for (const int n : {0, 1, 2, 24, 12, 13}) {
      SCOPED_TRACE(n);
      std::vector<std::uint8_t> bgra;
      ASSERT_EQ(Fetch(plugin, instance, n * kTicks25 + (n == 13 ? kTicks25 * 3 / 5 : 0), kWidth * 4, kHeight,
                      &bgra),
                0);
      ASSERT_EQ(bgra.size(), kBgraBytes);
      EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * kBgraBytes, kBgraBytes), 45.0);
    }
    std::vector<std::uint8_t> none;
    EXPECT_EQ(Fetch(plugin, instance, kFrames * kTicks25, kWidth * 4, kHeight, &none), 5);  // past the end

    ASSERT_EQ(b[kCvFileInfo_HasAudio], 1);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_AudioFlags), c.serverSound ? 5 : 0);
    if (c.serverSound) {
      EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_SampleType), 11);  // float
      const std::string sound = TempPath(std::string("server-") + c.name + ".f32");
      ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -map 0:a -f f32le " + Quote(sound)));
      const std::vector<std::uint8_t> expected = ReadBytes(sound);
      const std::size_t frames = expected.size() / 8;
      ASSERT_GT(frames, 40000u);
      // Read in pieces; a quiet file goes on where it was.
      std::vector<float> left(frames + 1000), right(frames + 1000);
      ImporterAudioRecord audio{};
      audio.privateData = instance;
      ASSERT_EQ(plugin.Call(ImportSelector::ResetSequentialAudio, nullptr, &audio), 0);
      // The read that reaches the end is a good one, filled up with
      // silence; the next finds nothing left.
      std::size_t done = 0;
      while (done < frames) {
        float* buffers[] = {left.data() + done, right.data() + done};
        audio.channels = buffers;
        audio.frameCount = static_cast<std::int32_t>(std::min<std::size_t>(4000, left.size() - done));
        ASSERT_EQ(plugin.Call(ImportSelector::GetSequentialAudio, nullptr, &audio), 0) << done;
        done += static_cast<std::size_t>(audio.frameCount);
        if (done == 8000) {
          EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
        }
      }
      std::vector<float> after(100, 1.0f);
      float* afterBuffers[] = {after.data(), after.data()};
      audio.channels = afterBuffers;
      audio.frameCount = 100;
      EXPECT_EQ(plugin.Call(ImportSelector::GetSequentialAudio, nullptr, &audio), 36);  // the sound has ended
      EXPECT_EQ(after, std::vector<float>(100, 0.0f));
      std::size_t wrong = 0;
      for (std::size_t f = 0; f < frames; ++f)
        if (std::memcmp(expected.data() + f * 8, &left[f], 4) != 0 ||
            std::memcmp(expected.data() + f * 8 + 4, &right[f], 4) != 0)
          ++wrong;
      EXPECT_EQ(wrong, 0u);
      // Past the sound's end: silence.
      EXPECT_EQ(*std::max_element(left.begin() + static_cast<std::ptrdiff_t>(frames), left.end()), 0.0f);
      // Positioned reads are the native reader's.
      EXPECT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &audio), 3);
    }
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
  }
}

// A movie whose picture the server reads and whose two sound tracks the
// native reader does: describing the second sound stream leaves the picture
// with the server, which still delivers it.
TEST_F(MovReaderFrames, TheSecondSoundStreamLeavesThePictureWithTheServer) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string movie = SharedFile("server-two-enabled-sounds.mov", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=500 -f lavfi "
        "-i "
        "sine=frequency=700 -t 1 -map 0:v -map 1:a -map 2:a -ac 2 -c:v mjpeg -c:a pcm_s16le -disposition:a:0 "
        "default "
        "-disposition:a:1 default -f mov " +
        Quote(out));
  });
  ASSERT_FALSE(movie.empty());
  const std::string decoded = TempPath("server-two-sounds.bgra");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = ReadBytes(decoded);
  constexpr std::size_t kBgraBytes = std::size_t{320} * 240 * 4;
  ASSERT_EQ(pictures.size(), 25 * kBgraBytes);
  Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
  void* instance = StartedAndOpened(plugin, movie);
  ASSERT_NE(instance, nullptr);
  for (std::int32_t stream = 0; stream < 2; ++stream) {
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    std::memcpy(info.bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
    EXPECT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), stream == 0 ? 18 : 0) << stream;
    EXPECT_EQ(info.bytes[kCvFileInfo_HasVideo], stream == 0 ? 1 : 0) << stream;
    EXPECT_EQ(info.bytes[kCvFileInfo_HasAudio], 1) << stream;
  }
  std::vector<std::uint8_t> bgra;
  ASSERT_EQ(Fetch(plugin, instance, 12 * kTicks25, 320 * 4, 240, &bgra), 0);
  ASSERT_EQ(bgra.size(), kBgraBytes);
  EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + 12 * kBgraBytes, kBgraBytes), 45.0);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
}

// A DV movie whose shown text track leaves its picture to the server (the
// sound stays native): the server's description carries what the DV packs
// say, the recording date of ffmpeg's DV muxer and a 24p pulldown pack put
// into every sequence, and its pictures decode as ffmpeg decodes them.
TEST_F(MovReaderFrames, ADvPictureTheServerDrawsKeepsItsRecordingDateAndPulldown) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string movie = SharedFile("server-dv-captioned.mov", [](const std::string& out) {
    const std::string dv = out + ".dv", srt = out + ".srt", captioned = out + ".plain.mov";
    if (!RunCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 -pix_fmt yuv420p "
            "-metadata creation_time=2009-05-04T10:20:30Z -aspect 16:9 -f dv " +
            Quote(dv)) ||
        !kelvra::testkit::WriteFile(srt, "1\n00:00:00,000 --> 00:00:00,400\nslate\n"))
      return false;
    // An advanced 24p pulldown pack of type 2 in a free slot of every
    // sequence's second video auxiliary block.
    std::vector<std::uint8_t> frames = ReadBytes(dv);
    for (std::size_t s = 0; s + 12000 <= frames.size(); s += 12000) {
      std::uint8_t* pack = frames.data() + s + 320 + 3 + 4 * 5;
      if (pack[0] != 0xFF) return false;
      const std::uint8_t pulldown[] = {0x64, 0xC0, 0x24, 0x02, 0xFF};
      std::copy(std::begin(pulldown), std::end(pulldown), pack);
    }
    if (!kelvra::testkit::WriteFile(dv, std::string(frames.begin(), frames.end())) ||
        !RunCommand(
            "ffmpeg -v error -y -i " + Quote(dv) + " -i " + Quote(srt) +
            " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.4 -map 0:v -map 1 -map 2:a -c:v copy "
            "-c:a pcm_s16le -c:s mov_text -f mov " +
            Quote(captioned)))
      return false;
    // The text track (the second) shown at 64 × 48.
    std::vector<std::uint8_t> bytes = ReadBytes(captioned);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t first = text.find("tkhd"), second = text.find("tkhd", first + 4);
    if (second == std::string::npos) return false;
    const std::uint8_t size[] = {0, 64, 0, 0, 0, 48, 0, 0};
    std::copy(std::begin(size), std::end(size), bytes.begin() + static_cast<std::ptrdiff_t>(second + 4 + 76));
    return kelvra::testkit::WriteFile(out, std::string(bytes.begin(), bytes.end()));
  });
  ASSERT_FALSE(movie.empty());
  const std::string decoded = TempPath("server-dv-captioned.bgra");
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -map 0:v -f rawvideo -pix_fmt bgra " +
                         Quote(decoded)));
  const std::vector<std::uint8_t> pictures = ReadBytes(decoded);
  constexpr std::size_t kBgraBytes = std::size_t{720} * 576 * 4;
  ASSERT_EQ(pictures.size(), 10 * kBgraBytes);

  Plugin plugin(&QV::SprigwellSupport::GetBasicSuite);
  void* instance = StartedAndOpened(plugin, movie);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
  const unsigned char* b = info.bytes;
  ASSERT_EQ(b[kCvFileInfo_HasVideo], 1);
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), QT::FourCC("dvcp"));
  EXPECT_EQ(b[kCvFileInfo_FieldType], 2);  // DV: lower field first
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_HasPulldown), 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PulldownCadence), 9);  // advanced, type 2
  // Only the picture went to the server.
  ASSERT_EQ(b[kCvFileInfo_HasAudio], 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_AudioFlags), 0);
  std::vector<float> left(1920), right(1920);
  float* channels[] = {left.data(), right.data()};
  ImporterAudioRecord audio{};
  audio.privateData = instance;
  audio.channels = channels;
  audio.frameCount = 1920;
  EXPECT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &audio), 0);
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.05f);

  RecordingDateOf(plugin, instance);

  for (const int n : {0, 9}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> bgra;
    ASSERT_EQ(Fetch(plugin, instance, n * kTicks25, 720 * 4, 576, &bgra), 0);
    ASSERT_EQ(bgra.size(), kBgraBytes);
    EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * kBgraBytes, kBgraBytes), 45.0);
  }
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
}
