// The QuickTime importer's asynchronous importer: frame requests through the
// entry the host calls, put into a host frame cache that writes down what it
// is given. The server's side is judged on a server of the test's own (what
// it is asked, and completions when the test says) and on the real one,
// whose pictures are compared with ffmpeg's decode.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "Asyncmovreader.h"
#include "ImporterFrame/AsyncImporter.h"
#include "ImporterFrame/testing/CPixPixels.h"
#include "ImporterFrame/testing/HostFrameCache.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterHostSuites.h"
#include "ImporterSDK.h"
#include "QTServerReader.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

constexpr std::int64_t kTicks25 = yulmediatypes::kTicksPerSecond / 25;
constexpr std::uint32_t kBgraUpper = 0x61726742;  // bytes "Bgra"
constexpr std::uint32_t kUyvy = 0x79767975;       // bytes "uyvy"

using FrameCache = ImporterFrame::testing::HostFrameCache;

// The buffer suites the tests read frames through, taken at set-up.
const CvCPixSuite* gPix = nullptr;
const CvCPix2Suite* gPix2 = nullptr;

// The bytes of the frame the host's cache holds under `key`; none when it
// holds no frame there.
std::optional<std::vector<std::uint8_t>> CachedBytes(const FrameCache::Key& key) {
  const YW::VideoFrameRef frame = FrameCache::Find(key);
  if (!frame) return std::nullopt;
  auto pix = reinterpret_cast<CvCPixHandle>(PQ::NewCPixFromVideoFrame(frame));
  char* pixels = nullptr;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> bytes;
  if (pix != nullptr && gPix->GetPixels(pix, 0, &pixels) == 0 && gPix2->GetSize(pix, &size) == 0)
    bytes.assign(pixels, pixels + size);
  if (pix != nullptr) gPix->Dispose(pix);
  return bytes;
}

// The host's suites as the program registers them, with the frame cache
// above in place of the host's.
class AsyncmovreaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&gPix)),
              0);
    ASSERT_EQ(
        basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&gPix2)), 0);
    ASSERT_EQ(FrameCache::Register(), 0);
    memory_.newPtr = [](std::int32_t size) { return static_cast<char*>(std::calloc(1, size)); };
    utilities_.getSPBasicSuite = &QV::SprigwellSupport::GetBasicSuite;
    suites_.memFuncs = &memory_;
    suites_.utilFuncs = &utilities_;
    std_.interfaceVer = CV_IMPORTER_INTERFACE_VERSION;
    std_.piSuites = &suites_;
  }
  void TearDown() override {
    FrameCache::Unregister();
    QV::SprigwellSupport::Shutdown();
  }

  CvMemoryFuncs memory_{};
  CvUtilityFuncs utilities_{};
  CvPluginSuites suites_{};
  ImporterStdParms std_{};
};

// A server of the test's own: 320 × 240 at 25 frames a second for one
// second; it notes what it is asked and completes when the test says.
class HeldServer : public Movlink32Client::IMovlink32Importer {
 public:
  struct Asked {
    std::int64_t mediaTime;
    std::int32_t kind, width, height;
    Movlink32Client::FrameCompletion completion;
    yulcore::utility::Guid id;
  };
  std::mutex lock;
  std::vector<Asked> asked;
  std::vector<yulcore::utility::Guid> cancelled;

  long Quiet() override { return 0; }
  long Unquiet() override { return 0; }
  long GetVideoInformation(Movlink32Client::VideoInformation* info) override {
    *info = {};
    info->timeScale = 2500;
    info->frameDuration = 100;
    info->duration = 2500;
    info->width = 320;
    info->height = 240;
    return 0;
  }
  long GetAudioInformation(Movlink32Client::AudioInformation* info) override {
    *info = {};
    return 0;
  }
  long GetTimeInformation(Movlink32Client::TimeInformation* info) override {
    *info = {};
    return 0;
  }
  long GetFrame(std::int64_t, std::int32_t, std::int32_t, std::int32_t,
                std::shared_ptr<Movlink32Client::VideoFrame>*) override {
    return 22;
  }
  long ReadNextAudioBlock(std::vector<float>* block) override {
    block->clear();
    return 0;
  }
  long RewindAudio() override { return 0; }
  long RequestFrame(std::int64_t mediaTime, std::int32_t kind, std::int32_t width, std::int32_t height,
                    Movlink32Client::FrameCompletion completion, const yulcore::utility::Guid& id) override {
    std::lock_guard<std::mutex> guard(lock);
    asked.push_back({mediaTime, kind, width, height, std::move(completion), id});
    return 0;
  }
  // Withdraws the request unless it is being drawn.
  long CancelRequest(const yulcore::utility::Guid& id) override {
    Movlink32Client::FrameCompletion withdrawn;
    std::lock_guard<std::mutex> guard(lock);
    cancelled.push_back(id);
    for (std::size_t n = 0; n < asked.size(); ++n)
      if (asked[n].id == id && drawing.count(n) == 0) withdrawn = std::exchange(asked[n].completion, nullptr);
    return 0;
  }
  // Request `n` is being drawn: a cancel no longer withdraws it.
  void Drawing(std::size_t n) {
    std::lock_guard<std::mutex> guard(lock);
    drawing.insert(n);
  }
  std::size_t Cancelled() {
    std::lock_guard<std::mutex> guard(lock);
    return cancelled.size();
  }
  std::set<std::size_t> drawing;

  // Completes request `n` with a picture of one grey level (none: `result`).
  void Complete(std::size_t n, long result = 0, std::uint8_t level = 0x40) {
    Movlink32Client::FrameCompletion completion;
    {
      std::lock_guard<std::mutex> guard(lock);
      completion = std::exchange(asked.at(n).completion, nullptr);
    }
    std::shared_ptr<Movlink32Client::VideoFrame> picture;
    if (result == 0) {
      picture = std::make_shared<Movlink32Client::VideoFrame>();
      picture->width = asked.at(n).width;
      picture->height = asked.at(n).height;
      picture->rowBytes = picture->width * 4;
      picture->pixels.assign(static_cast<std::size_t>(picture->rowBytes) * picture->height, level);
    }
    completion(std::move(picture), result);
  }
};

// GetSourceVideo's record for a time and a list of formats.
struct Request {
  std::vector<ImporterFrameFormat> formats;
  ImporterSourceVideoRecord record{};
  Request(std::int64_t ticks, std::vector<ImporterFrameFormat> list) : formats(std::move(list)) {
    record.inFrameTime = ticks;
    record.inFrameFormats = formats.data();
    record.inNumFrameFormats = static_cast<std::int32_t>(formats.size());
  }
};

TEST_F(AsyncmovreaderTest, RequestsForOneFrameAndSizeAskTheServerOnceAndCancelTogether) {
  auto server = std::make_shared<HeldServer>();
  auto reader = std::make_shared<QTServerReader>(&std_, 7);
  reader->Adopt(server);
  Asyncmovreader async(reader);
  Request frame12(12 * kTicks25 + kTicks25 * 3 / 5, {{320, 240, kBgraUpper}});  // between 12 and 13: 12
  Request small12(12 * kTicks25, {{160, 120, kBgraUpper}});
  // An asynchronous request takes its first format only: plain pictures
  // at that size, although 'Bgra' comes second.
  Request firstFormat(3 * kTicks25, {{640, 480, kUyvy}, {320, 240, kBgraUpper}});

  EXPECT_EQ(async.RequestFrame(&frame12.record), 0);
  EXPECT_EQ(async.RequestFrame(&frame12.record), 0);
  EXPECT_EQ(async.RequestFrame(&small12.record), 0);
  EXPECT_EQ(async.RequestFrame(&firstFormat.record), 0);
  ASSERT_EQ(server->asked.size(), 3u);
  EXPECT_EQ(server->asked[0].mediaTime, 1200);
  EXPECT_EQ(server->asked[0].kind, 5);
  EXPECT_EQ(server->asked[1].width, 160);
  EXPECT_EQ(server->asked[2].kind, 4);
  EXPECT_EQ(server->asked[2].width, 640);
  EXPECT_EQ(server->asked[2].height, 480);
  EXPECT_EQ(server->asked[2].mediaTime, 300);
  EXPECT_FALSE(server->asked[0].id == server->asked[1].id);

  // One of the two requests for frame 12 goes: the server keeps drawing it.
  server->Drawing(0);
  EXPECT_EQ(async.CancelFrame(&frame12.record), 0);
  EXPECT_TRUE(server->cancelled.empty());
  EXPECT_EQ(async.CancelFrame(&frame12.record), 0);
  ASSERT_EQ(server->cancelled.size(), 1u);
  EXPECT_TRUE(server->cancelled[0] == server->asked[0].id);
  EXPECT_EQ(reader->OutstandingRequests(), 2u);
  // A withdrawn request's picture, drawn all the same, is not cached.
  server->Complete(0);
  EXPECT_EQ(FrameCache::Adds(), 0u);

  // Drawn: into the host's cache under the importer id, stream 0 and the
  // frame number; a picture the server could not draw is not.
  server->Complete(1);
  server->Complete(2, 22);
  EXPECT_EQ(FrameCache::Adds(), 1u);
  EXPECT_EQ(CachedBytes({7, 0, 12}), std::vector<std::uint8_t>(160 * 120 * 4, 0x40));
  EXPECT_EQ(reader->OutstandingRequests(), 0u);
  // The server's frames are not answered from the cache here.
  EXPECT_EQ(async.GetFrame(&frame12.record), 3);
}

// A flush withdraws every request and waits for the picture the server is
// drawing, which then completes into no entry and caches nothing. A
// completion keeps its reader alive when everything else let it go.
TEST_F(AsyncmovreaderTest, AFlushWithdrawsEverythingAndWaitsForThePictureBeingDrawn) {
  auto server = std::make_shared<HeldServer>();
  auto reader = std::make_shared<QTServerReader>(&std_, 7);
  reader->Adopt(server);
  auto* async = new Asyncmovreader(reader);
  for (int f = 0; f < 5; ++f) {
    Request r(f * kTicks25, {{320, 240, kBgraUpper}});
    EXPECT_EQ(async->RequestFrame(&r.record), 0);
  }
  server->Drawing(2);
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    EXPECT_EQ(async->Flush(), 0);
    flushed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server->Cancelled() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(server->Cancelled(), 5u);
  EXPECT_FALSE(flushed);  // frame 2 is still being drawn
  server->Complete(2);
  flusher.join();
  EXPECT_EQ(FrameCache::Adds(), 0u);
  EXPECT_EQ(reader->OutstandingRequests(), 0u);
  // The host deletes the asynchronous importer through its entry.
  std::intptr_t record[8] = {};
  EXPECT_EQ(Importer::AsyncImporterEntry(4, async, record), 0);

  // Asked, then left by everyone but the server's completion.
  Request r(3 * kTicks25, {{320, 240, kBgraUpper}});
  EXPECT_EQ(reader->RequestFrame(&r.record, reader), 0);
  reader.reset();
  server->Complete(5);
  EXPECT_EQ(FrameCache::Adds(), 1u);
  EXPECT_TRUE(FrameCache::Find({7, 0, 3}));
}

// An asynchronous importer with neither reader answers -1 to everything.
TEST_F(AsyncmovreaderTest, WithoutAReaderEveryOperationAnswersMinusOne) {
  Asyncmovreader async(std::shared_ptr<QTServerReader>{});
  Request r(0, {{320, 240, kBgraUpper}});
  EXPECT_EQ(async.RequestFrame(&r.record), -1);
  EXPECT_EQ(async.CancelFrame(&r.record), -1);
  EXPECT_EQ(async.Flush(), -1);
  EXPECT_EQ(async.GetFrame(&r.record), -1);
}

// The plug-in file as the host loads it.
class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  Plugin() : PluginFile(KELVRA_MOVREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite) {}

  // Started with its server, `movie` opened and described: the instance.
  void* Open(const std::string& movie) {
    ImporterInfoRecord start{};
    if (!Loaded() || Call(ImportSelector::Init, &start, nullptr) != 0) return nullptr;
    EXPECT_EQ(start.canAsync, 1u);
    std::int32_t result = -1, state = 0;
    void* instance = OpenFile(movie, 0x4D6F6F56, 7, &result, &state);  // 'MooV'
    if (result != 0) return nullptr;
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    if (Call(ImportSelector::GetInfo, nullptr, &info) != 0) return nullptr;
    return instance;
  }
  // The instance's asynchronous importer, through selector 46.
  ImporterAsyncRecord CreateAsync(void* instance) {
    ImporterAsyncRecord record{};
    record.privatedata = instance;
    EXPECT_EQ(Call(ImportSelector::CreateAsyncImporter, &record, nullptr), 0);
    return record;
  }
};

// The host's request record: the asynchronous importer in word 0, the
// request (GetSourceVideo's record) from byte 8.
struct HostRequest {
  std::vector<ImporterFrameFormat> formats;
  unsigned char bytes[8 + sizeof(ImporterSourceVideoRecord) + 16] = {};
  HostRequest(void* importer, void* instance, std::int64_t ticks, ImporterFrameFormat format)
      : formats{format} {
    std::memcpy(bytes, &importer, sizeof importer);
    ImporterSourceVideoRecord record{};
    record.privatedata = instance;
    record.inFrameTime = ticks;
    record.inFrameFormats = formats.data();
    record.inNumFrameFormats = 1;
    std::memcpy(bytes + 8, &record, sizeof record);
  }
};

std::string H264Movie() {
  return SharedFile("server-h264-aac.mov", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=997:sample_rate=48000 -t 1 -ac 2 -c:v libx264 -preset ultrafast -g 10 -pix_fmt "
        "yuv420p "
        "-c:a aac -f mov " +
        Quote(out));
  });
}

// An H.264 movie through the plug-in's asynchronous importer: every frame
// asked, in an order of the host's, reaches the cache as ffmpeg decodes it.
TEST_F(AsyncmovreaderTest, TheServersFramesReachTheHostsCacheAsFfmpegDecodesThem) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string movie = H264Movie();
  ASSERT_FALSE(movie.empty());
  const std::string decoded = TempPath("async-h264.bgra");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = ReadBytes(decoded);
  constexpr std::size_t kBgraBytes = std::size_t{320} * 240 * 4;
  ASSERT_EQ(pictures.size(), 25 * kBgraBytes);

  Plugin plugin;
  void* instance = plugin.Open(movie);
  ASSERT_NE(instance, nullptr);
  const ImporterAsyncRecord async = plugin.CreateAsync(instance);
  ASSERT_NE(async.outAsyncEntry, nullptr);
  ASSERT_NE(async.outAsyncImporter, nullptr);
  const std::vector<int> order = {0, 1, 2,  20, 21, 5,  6,  7,  24, 12, 13, 3, 4,
                                  8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 22, 23};
  for (const int f : order) {
    HostRequest request(async.outAsyncImporter, instance, f * kTicks25, {320, 240, kBgraUpper});
    ASSERT_EQ(async.outAsyncEntry(0, async.outAsyncImporter, request.bytes), 0) << f;
  }
  ASSERT_TRUE(FrameCache::WaitForAdds(25));
  EXPECT_EQ(async.outAsyncEntry(2, async.outAsyncImporter, async.outAsyncImporter), 0);
  for (std::uint32_t f = 0; f < 25; ++f) {
    SCOPED_TRACE(f);
    const auto bytes = CachedBytes({7, 0, f});
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), kBgraBytes);
    EXPECT_GE(kelvra::testkit::Psnr(bytes->data(), pictures.data() + f * kBgraBytes, kBgraBytes), 45.0);
  }
  EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
}

// A movie of ffmpeg's test picture in a codec the native reader reads.
std::string NativeMovie(const std::string& name, const std::string& make, int width, int height, int frames) {
  return SharedFile("async-" + name + ".mov", [&](const std::string& out) {
    return RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                      std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) + " " + make +
                      " -f mov " + Quote(out));
  });
}

// Every native codec through the asynchronous importer: each frame asked
// (in an order of the host's) reaches the cache with the bytes the
// synchronous read gives, and the importer answers it from there. DV is
// read in pages that the host's raw-page cache keeps.
TEST_F(AsyncmovreaderTest, NativeFramesReachTheHostsCacheAsTheSynchronousReadGivesThem) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const struct {
    const char* name;
    const char* make;
    int width, height, frames;
  } cases[] = {
      {"dvcp", "-pix_fmt yuv420p -c:v dvvideo", 720, 576, 10},
      {"2vuy", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", 64, 48, 3},
      {"v210", "-c:v v210", 96, 48, 3},
      {"raw24", "-pix_fmt rgb24 -c:v rawvideo", 64, 48, 3},
      {"raw32", "-pix_fmt argb -c:v rawvideo", 64, 48, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameCache::Clear();
    const std::string movie = NativeMovie(c.name, c.make, c.width, c.height, c.frames);
    ASSERT_FALSE(movie.empty());
    Plugin plugin;
    void* instance = plugin.Open(movie);
    ASSERT_NE(instance, nullptr);
    ImporterIndPixelFormatRecord pixel{};
    pixel.privatedata = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
    const ImporterFrameFormat format{c.width, c.height, pixel.outPixelFormat};
    // What the synchronous read gives, frame by frame.
    std::vector<std::vector<std::uint8_t>> wanted;
    for (int f = 0; f < c.frames; ++f) {
      CvCPixHandle made = nullptr;
      ImporterSourceVideoRecord request{};
      request.privatedata = instance;
      request.inFrameTime = f * kTicks25;
      request.outFrame = &made;
      ASSERT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0);
      wanted.emplace_back();
      ImporterFrame::testing::TakeCPixPixels(gPix, gPix2, made, 0, 1, &wanted.back());
    }
    const ImporterAsyncRecord async = plugin.CreateAsync(instance);
    ASSERT_NE(async.outAsyncImporter, nullptr);
    for (int k = 0; k < c.frames; ++k) {
      const int f = (k * 7) % c.frames;  // out of order, each once
      HostRequest request(async.outAsyncImporter, instance, f * kTicks25, format);
      ASSERT_EQ(async.outAsyncEntry(0, async.outAsyncImporter, request.bytes), 0) << f;
    }
    EXPECT_EQ(async.outAsyncEntry(2, async.outAsyncImporter, async.outAsyncImporter), 0);
    EXPECT_EQ(FrameCache::Adds(), static_cast<std::size_t>(c.frames));  // the flush waited for every frame
    for (int f = 0; f < c.frames; ++f) {
      SCOPED_TRACE(f);
      const auto bytes = CachedBytes({7, 0, static_cast<std::uint32_t>(f)});
      ASSERT_TRUE(bytes);
      EXPECT_TRUE(*bytes == wanted[static_cast<std::size_t>(f)]);
    }
    // From the cache, through the entry's GetFrame.
    CvCPixHandle cached = nullptr;
    HostRequest get(async.outAsyncImporter, instance, (c.frames - 1) * kTicks25, format);
    ImporterSourceVideoRecord* record = reinterpret_cast<ImporterSourceVideoRecord*>(get.bytes + 8);
    record->outFrame = &cached;
    ASSERT_EQ(async.outAsyncEntry(3, async.outAsyncImporter, get.bytes + 8), 0);
    ASSERT_NE(cached, nullptr);
    std::vector<std::uint8_t> bytes;
    ImporterFrame::testing::TakeCPixPixels(gPix, gPix2, cached, 0, 1, &bytes);
    EXPECT_TRUE(bytes == wanted.back());
    // A frame the cache does not hold: the cache's answer.
    FrameCache::Clear();
    cached = nullptr;
    EXPECT_EQ(async.outAsyncEntry(3, async.outAsyncImporter, get.bytes + 8),
              static_cast<std::int32_t>(0x80000000u));
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
  }
}

// Eight host threads request and cancel frames and flush, while another
// quiets the file, for a movie the server draws and one the native reader
// reads in the background; completions come on the server's and the file
// reader's threads. Run under ThreadSanitizer as well.
TEST_F(AsyncmovreaderTest, RequestsAndCancelsFromEightThreadsWithQuietsBetween) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string dv = NativeMovie("dvcp", "-pix_fmt yuv420p -c:v dvvideo", 720, 576, 10);
  for (const std::string& movie : {H264Movie(), dv}) {
    SCOPED_TRACE(movie);
    ASSERT_FALSE(movie.empty());
    FrameCache::Clear();
    const bool native = movie == dv;
    const int frames = native ? 10 : 25;
    const ImporterFrameFormat format =
        native ? ImporterFrameFormat{720, 576, 0x70637664} : ImporterFrameFormat{320, 240, kBgraUpper};
    Plugin plugin;
    void* instance = plugin.Open(movie);
    ASSERT_NE(instance, nullptr);
    const ImporterAsyncRecord async = plugin.CreateAsync(instance);
    ASSERT_NE(async.outAsyncImporter, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 8; ++t)
      hosts.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          const int f = (t * 3 + i) % frames;
          HostRequest request(async.outAsyncImporter, instance, f * kTicks25, format);
          EXPECT_EQ(async.outAsyncEntry(0, async.outAsyncImporter, request.bytes), 0);
          if (i % 3 == 0) {
            EXPECT_EQ(async.outAsyncEntry(1, async.outAsyncImporter, request.bytes), 0);
          }
          if (i % 10 == 9) {
            EXPECT_EQ(async.outAsyncEntry(2, async.outAsyncImporter, async.outAsyncImporter), 0);
          }
        }
      });
    std::thread quieter([&] {
      while (!stop) {
        EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, nullptr, instance), 0);
        std::this_thread::yield();
      }
    });
    for (std::thread& t : hosts) t.join();
    stop = true;
    quieter.join();
    EXPECT_EQ(async.outAsyncEntry(2, async.outAsyncImporter, async.outAsyncImporter), 0);
    // A request after all that is still served.
    FrameCache::Clear();
    HostRequest last(async.outAsyncImporter, instance, (frames - 1) * kTicks25, format);
    ASSERT_EQ(async.outAsyncEntry(0, async.outAsyncImporter, last.bytes), 0);
    const FrameCache::Key lastKey{7, 0, static_cast<std::uint32_t>(frames - 1)};
    ASSERT_TRUE(FrameCache::WaitForFrame(lastKey));
    EXPECT_EQ(CachedBytes(lastKey)->size(), native ? 144000u : 320u * 240u * 4u);
    EXPECT_EQ(async.outAsyncEntry(4, async.outAsyncImporter, async.outAsyncImporter), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
    EXPECT_EQ(plugin.Call(ImportSelector::Shutdown, nullptr, nullptr), 0);
  }
}

}  // namespace
