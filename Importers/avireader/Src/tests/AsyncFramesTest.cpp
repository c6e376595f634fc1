// The asynchronous importer through the plug-in file's entry, with the
// host's own CPix suites and a frame cache of the test's: requested frames
// reach the cache as the synchronous GetSourceVideo delivers them, GetFrame
// answers from the cache by format, and requests from many threads with
// the instance quieted in between neither race nor lose the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ImporterFrame/testing/CPixPixels.h"
#include "ImporterFrame/testing/HostFrameCache.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterHostSuites.h"
#include "ImporterSDK.h"
#include "Pictline/CPix.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}
using yulmediatypes::kTicksPerSecond;
constexpr std::int32_t kFileReference = 41;

using FrameCache = ImporterFrame::testing::HostFrameCache;

class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  Plugin() : PluginFile(KELVRA_AVIREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite) {}
  void* Open(const std::string& path) {
    path16_ = std::u16string(path.begin(), path.end());
    ImporterOpenRecord open{};
    open.fileinfo.filetype = 0x41564956;  // 'AVIV'
    open.fileinfo.filepath = path16_.c_str();
    open.fileinfo.fileref = kFileReference;
    std::int32_t state = 0;
    EXPECT_EQ(Call(ImportSelector::OpenFile, &state, &open), 0);
    return open.privatedata;
  }
  // The asynchronous importer of `instance` and its entry.
  ImporterAsyncRecord CreateAsync(void* instance) {
    ImporterAsyncRecord record{};
    record.privatedata = instance;
    EXPECT_EQ(Call(ImportSelector::CreateAsyncImporter, &record, nullptr), 0);
    EXPECT_NE(record.outAsyncImporter, nullptr);
    EXPECT_NE(record.outAsyncEntry, nullptr);
    return record;
  }

 private:
  std::u16string path16_;
};

class AsyncFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
    ASSERT_EQ(
        basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&pix2_)), 0);
    ASSERT_EQ(FrameCache::Register(), 0);
  }
  void TearDown() override {
    FrameCache::Clear();
    FrameCache::Unregister();
    QV::SprigwellSupport::Shutdown();
  }

  // The frame GetSourceVideo gives at `ticks` in `format`; null when it
  // gives none.
  static CvCPixHandle SourceFrame(Plugin& plugin, void* instance, std::int64_t ticks,
                                  ImporterFrameFormat format = {0, 0, 0}) {
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = ticks;
    request.inFrameFormats = &format;
    request.inNumFrameFormats = 1;
    request.outFrame = reinterpret_cast<CvCPixOpaque***>(&made);
    return plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request) == 0 ? made : nullptr;
  }
  // The whole frame GetSourceVideo gives at `ticks` in the file's own
  // format; empty when it gives none.
  std::vector<std::uint8_t> SyncFrame(Plugin& plugin, void* instance, std::int64_t ticks) {
    const CvCPixHandle made = SourceFrame(plugin, instance, ticks);
    if (made == nullptr) return {};
    std::vector<std::uint8_t> bytes;
    ImporterFrame::testing::TakeCPixPixels(pix_, pix2_, made, 0, 0, &bytes);
    return bytes;
  }
  // Entry selector 0: a request for the frame at `ticks`.
  static std::int32_t Request(const ImporterAsyncRecord& async, std::int64_t ticks) {
    unsigned char record[24] = {};
    std::memcpy(record, &async.outAsyncImporter, sizeof(void*));
    std::memcpy(record + 16, &ticks, sizeof ticks);
    return async.outAsyncEntry(0, async.outAsyncImporter, record);
  }
  static std::int32_t Cancel(const ImporterAsyncRecord& async, std::int64_t ticks) {
    unsigned char record[24] = {};
    std::memcpy(record, &async.outAsyncImporter, sizeof(void*));
    std::memcpy(record + 16, &ticks, sizeof ticks);
    return async.outAsyncEntry(1, async.outAsyncImporter, record);
  }
  // Entry selector 3: the cached frame at `ticks` for `formats`; its bytes
  // in `*bytes` when the answer is 0.
  std::int32_t Get(const ImporterAsyncRecord& async, std::int64_t ticks,
                   std::vector<ImporterFrameFormat> formats, std::vector<std::uint8_t>* bytes) {
    CvCPixHandle found = nullptr;
    ImporterSourceVideoRecord record{};
    record.privatedata = async.outAsyncImporter;
    record.inFrameTime = ticks;
    record.inFrameFormats = formats.data();
    record.inNumFrameFormats = static_cast<std::int32_t>(formats.size());
    record.outFrame = reinterpret_cast<CvCPixOpaque***>(&found);
    const std::int32_t result = async.outAsyncEntry(3, async.outAsyncImporter, &record);
    if (result != 0) {
      EXPECT_EQ(found, nullptr);
      return result;
    }
    if (bytes != nullptr) {
      bytes->clear();
      ImporterFrame::testing::TakeCPixPixels(pix_, pix2_, found, 0, 0, bytes);
    } else {
      pix_->Dispose(found);
    }
    return 0;
  }
  // Get, polled (at most 20 s) until the frame has reached the cache.
  std::int32_t GetWhenCached(const ImporterAsyncRecord& async, std::int64_t ticks, ImporterFrameFormat format,
                             std::vector<std::uint8_t>* bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::int32_t result = 3;
    while ((result = Get(async, ticks, {format}, bytes)) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
  }

  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
};

struct FileCase {
  const char* name;
  const char* make;  // ffmpeg's video options
  ImporterFrameFormat format;
  int rate;
};

const FileCase kFiles[] = {
    {"dv-pal", "-s 720x576 -r 25 -pix_fmt yuv420p -c:v dvvideo", {720, 576, Code("dvp2")}, 25},
    {"dv-ntsc", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p -c:v dvvideo", {720, 480, Code("dvn2")}, 30},
    {"uyvy", "-s 64x48 -r 25 -pix_fmt uyvy422 -c:v rawvideo", {64, 48, Code("uyvy")}, 25},
    // Rows of 3,456 bytes: whole groups of 48 pixels.
    {"v210-hd", "-s 1280x720 -r 25 -c:v v210", {1280, 720, Code("v211")}, 25},
};

std::string MakeFile(const FileCase& c, int frames) {
  return SharedFile(std::string("async-") + c.name + "-" + std::to_string(frames) + ".avi",
                    [&](const std::string& out) {
                      return RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc -frames:v " +
                                        std::to_string(frames) + " " + c.make + " -f avi " + Quote(out));
                    });
}

std::int64_t TicksOf(const FileCase& c, int frame) {
  // 29.97 frames a second: 1001 / 30000 of a second a frame.
  return c.rate == 30 ? frame * (kTicksPerSecond / 30000 * 1001) : frame * (kTicksPerSecond / c.rate);
}

// Each requested frame reaches the host's cache as GetSourceVideo delivers
// it (which ffmpeg's packets judge in the frame tests); the cache answers
// by format, and a frame never requested is not there.
TEST_F(AsyncFrames, RequestedFramesReachTheCacheAsTheSynchronousOnes) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    FrameCache::Clear();
    const std::string avi = MakeFile(c, 4);
    ASSERT_FALSE(avi.empty());
    Plugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    void* instance = plugin.Open(avi);
    ASSERT_NE(instance, nullptr);
    std::vector<std::vector<std::uint8_t>> sync;
    for (int f = 0; f < 4; ++f) {
      sync.push_back(SyncFrame(plugin, instance, TicksOf(c, f)));
      ASSERT_FALSE(sync.back().empty()) << f;
    }
    const ImporterAsyncRecord async = plugin.CreateAsync(instance);
    for (int f : {0, 2, 3}) EXPECT_EQ(Request(async, TicksOf(c, f)), 0);
    for (int f : {0, 2, 3}) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(GetWhenCached(async, TicksOf(c, f), c.format, &bytes), 0) << f;
      EXPECT_TRUE(bytes == sync[static_cast<std::size_t>(f)]) << f;
      // Any format of the file, and a list whose second entry fits.
      EXPECT_EQ(Get(async, TicksOf(c, f), {{0, 0, 0}}, nullptr), 0);
      EXPECT_EQ(
          Get(async, TicksOf(c, f), {{1920, 1080, Code("bgra")}, {0, 0, c.format.pixelFormat}}, nullptr), 0);
      // Another size or format, or no format at all, finds nothing.
      EXPECT_EQ(Get(async, TicksOf(c, f), {{1920, 1080, Code("bgra")}}, nullptr), 3);
      EXPECT_EQ(Get(async, TicksOf(c, f), {}, nullptr), 3);
    }
    EXPECT_EQ(Get(async, TicksOf(c, 1), {c.format}, nullptr), 3);
    EXPECT_EQ(Get(async, -1, {c.format}, nullptr), 3);
    // A frame the cache holds already is not read again.
    const std::size_t added = FrameCache::Adds();
    EXPECT_EQ(Request(async, TicksOf(c, 2)), 0);
    EXPECT_EQ(async.outAsyncEntry(2, async.outAsyncImporter, async.outAsyncImporter), 0);
    EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
    EXPECT_EQ(FrameCache::Adds(), added);
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
}

// A DV AVI whose frames carry `when` (ffmpeg's creation time) as their
// recording date and time.
std::string DatedDvAvi(const std::string& name, const std::string& when) {
  return SharedFile(name, [&](const std::string& out) {
    const std::string dv = out + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
               "-pix_fmt yuv420p -metadata creation_time=" +
               when + " -f dv " + Quote(dv)) &&
           RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(dv) + " -c:v copy -f avi " + Quote(out));
  });
}

// The recording date comes from the frame the host's cache holds of the
// file (read ahead, or played before) in the file's own format, without
// reading the file again; any other frame or format leaves it to the file.
TEST_F(AsyncFrames, TheRecordingDateIsReadFromTheFrameTheHostsCacheHolds) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string take = DatedDvAvi("dated-2009.avi", "2009-05-04T10:20:30Z");
  const std::string other = DatedDvAvi("dated-2011.avi", "2011-08-09T07:08:09Z");
  ASSERT_FALSE(take.empty());
  ASSERT_FALSE(other.empty());
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  // The other take's frames, to stand in the cache under the take's key:
  // their date tells which frame the answer came from.
  void* instance = plugin.Open(other);
  ASSERT_NE(instance, nullptr);
  const CvCPixHandle own1 = SourceFrame(plugin, instance, kTicksPerSecond / 25);
  const CvCPixHandle own2 = SourceFrame(plugin, instance, 2 * kTicksPerSecond / 25);
  const CvCPixHandle bgra1 = SourceFrame(plugin, instance, kTicksPerSecond / 25, {720, 576, Code("bgra")});
  ASSERT_TRUE(own1 != nullptr && own2 != nullptr && bgra1 != nullptr);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);

  struct Case {
    const char* name;
    CvCPixHandle cached;
    std::uint32_t frame;
    int year, month, day, seconds;
  } cases[] = {
      {"the second frame in the file's own format", own1, 1, 2011, 8, 9, 7 * 3600 + 8 * 60 + 9},
      {"nothing cached", nullptr, 1, 2009, 5, 4, 10 * 3600 + 20 * 60 + 30},
      {"another frame", own2, 2, 2009, 5, 4, 10 * 3600 + 20 * 60 + 30},
      {"the second frame as BGRA", bgra1, 1, 2009, 5, 4, 10 * 3600 + 20 * 60 + 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCache::Clear();
    if (c.cached != nullptr) {
      ASSERT_EQ(FrameCache::Table().AddFrame(kFileReference, 0, c.cached, c.frame, nullptr, 0), 0);
    }
    void* opened = plugin.Open(take);
    ASSERT_NE(opened, nullptr);
    ImporterRecordDateRecord date{};
    ASSERT_EQ(plugin.Call(ImportSelector::GetRecordDateTime, &date, opened), 0);
    double seconds = 0;
    std::memcpy(&seconds, date.seconds, sizeof seconds);
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
    EXPECT_EQ(date.hours * 3600 + date.minutes * 60 + seconds, c.seconds);
    plugin.Call(ImportSelector::CloseFile, nullptr, opened);
  }
  for (const CvCPixHandle made : {own1, own2, bgra1}) pix_->Dispose(made);
}

// The file's whole blocks that the synchronous reads put into the host's
// cache serve the asynchronous reads of the same file: no page of them is
// read again.
TEST_F(AsyncFrames, TheBlocksOfSynchronousReadsServeAsynchronousOnes) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const FileCase& c = kFiles[0];
  const std::string shared = MakeFile(c, 30);
  ASSERT_FALSE(shared.empty());
  // A copy of this case alone: other cases read the shared file beside this
  // one, and every read of theirs brings its pages back into the page cache,
  // whose bytes the plug-in reads without making blocks of them.
  const std::string avi = kelvra::testkit::TempPath("blocks.avi");
  ASSERT_TRUE(kelvra::testkit::WriteFile(avi, kelvra::testkit::ReadFile(shared)));
  // Nothing of it in the page cache: the blocks come from the disk.
  const auto evict = [&] {
    const int fd = ::open(avi.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  evict();
  Plugin plugin;
  void* instance = plugin.Open(avi);
  ASSERT_NE(instance, nullptr);
  // Opening reads the header and index through the page cache, whose read
  // ahead can take in the whole of a file this small.
  evict();
  // Frames 8 to 12 lie in block 1 of the file.
  std::vector<std::vector<std::uint8_t>> sync;
  for (int f = 0; f < 14; ++f) sync.push_back(SyncFrame(plugin, instance, TicksOf(c, f)));
  ASSERT_EQ(FrameCache::PageAdds({kFileReference, 1}), 1);
  const int hits = FrameCache::PageHits();
  const ImporterAsyncRecord async = plugin.CreateAsync(instance);
  for (int f = 8; f <= 12; ++f) EXPECT_EQ(Request(async, TicksOf(c, f)), 0);
  for (int f = 8; f <= 12; ++f) {
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(GetWhenCached(async, TicksOf(c, f), c.format, &bytes), 0) << f;
    EXPECT_TRUE(bytes == sync[static_cast<std::size_t>(f)]) << f;
  }
  EXPECT_EQ(FrameCache::PageAdds({kFileReference, 1}), 1);
  EXPECT_GT(FrameCache::PageHits(), hits);
  EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// The plug-in offers the asynchronous importer.
TEST_F(AsyncFrames, ThePluginAnnouncesIt) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  ImporterInfoRecord info{};
  ASSERT_EQ(plugin.Call(ImportSelector::Init, &info, nullptr), 0);
  EXPECT_EQ(info.canAsync, 1u);
}

// Eight threads request, cancel and fetch frames at random while the
// instance is quieted and opened again, and a second asynchronous importer
// made and deleted, over and over: every frame fetched equals its stored
// frame, and the importer outlives the quieted instance.
TEST_F(AsyncFrames, RequestsFromEightThreadsWithQuietFileBetween) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const FileCase& c = kFiles[0];
  constexpr int kFrames = 30;
  const std::string avi = MakeFile(c, kFrames);
  ASSERT_FALSE(avi.empty());
  const std::string packets = avi + ".dv";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -map 0:v -c copy -f rawvideo " +
                         Quote(packets)));
  const std::vector<std::uint8_t> stored = ReadBytes(packets);
  ASSERT_EQ(stored.size(), 144000u * kFrames);

  Plugin plugin;
  void* instance = plugin.Open(avi);
  ASSERT_NE(instance, nullptr);
  const ImporterAsyncRecord async = plugin.CreateAsync(instance);
  std::atomic<bool> stop{false};
  std::atomic<int> fetched{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        const int f = static_cast<int>(random() % kFrames);
        Request(async, TicksOf(c, f));
        if (random() % 4 == 0) Cancel(async, TicksOf(c, f));
        std::vector<std::uint8_t> bytes;
        if (Get(async, TicksOf(c, f), {c.format}, &bytes) == 0) {
          ++fetched;
          if (!std::equal(bytes.begin(), bytes.end(), stored.begin() + f * 144000) || bytes.size() != 144000)
            ++wrong;
        }
      }
    });
  for (int round = 0; round < 40; ++round) {
    EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
    EXPECT_EQ(SyncFrame(plugin, instance, TicksOf(c, round % kFrames)).size(), 144000u);
    const ImporterAsyncRecord second = plugin.CreateAsync(instance);
    Request(second, TicksOf(c, round % kFrames));
    EXPECT_EQ(second.outAsyncEntry(4, second.outAsyncImporter, second.outAsyncImporter), 0);
  }
  // Until the threads have fetched a good many frames.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fetched < 200 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_GE(fetched, 200);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

}  // namespace
