// The background frame reader against the host's own CPix suites and a
// raw-page cache of the test's: frames equal the file's bytes, pages are read
// once and shared, failed and short reads hand nothing over, and Close waits
// for every read in flight.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ImporterFrame/AsyncFileFrameReader.h"
#include "ImporterHostSuites.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"

namespace Importer {
namespace {

constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}
constexpr std::uint32_t kUYVY = Code("uyvy"), kDVSD = Code("dvsd"), kBGRA = Code("bgra");
constexpr std::uint32_t kPage = 1u << 20;
constexpr std::int32_t kImporter = 7;

// A gate a suite call or the callback waits at while the test holds it shut.
class Gate {
 public:
  // Shuts the gate; calls are counted from here on.
  void Shut() {
    std::lock_guard hold(lock_);
    open_ = false;
    reached_ = 0;
  }
  void Open() {
    std::lock_guard hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void Pass() {
    std::unique_lock hold(lock_);
    ++reached_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
  }
  // Waits (at most 20 s) until `count` calls have reached the gate.
  bool Reached(int count) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return reached_ >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = true;
  int reached_ = 0;
};

// The host's raw-page cache: pages kept as bytes under (importer, key).
struct PageCache {
  static inline std::mutex lock;
  static inline std::map<std::uint32_t, std::vector<char>> pages;
  static inline std::map<std::uint32_t, int> added;
  static inline int lookups = 0;
  static inline Gate addGate;
  static inline const CvCPixSuite* pix = nullptr;
  static inline const CvCPix2Suite* pix2 = nullptr;
  static inline const CvCPixCreator2Suite* creator = nullptr;

  static std::int32_t AddRawPage(std::int32_t importer, CvCPixHandle page, std::uint32_t key) {
    addGate.Pass();
    char* bytes = nullptr;
    std::uint32_t size = 0;
    if (importer != kImporter || pix->GetPixels(page, 0, &bytes) != 0 || pix2->GetSize(page, &size) != 0)
      return static_cast<std::int32_t>(0x80000001u);
    std::lock_guard hold(lock);
    pages[key].assign(bytes, bytes + size);
    ++added[key];
    return 0;
  }
  static std::int32_t GetRawPage(std::int32_t importer, std::uint32_t key, CvCPixHandle* out) {
    *out = nullptr;
    std::vector<char> bytes;
    {
      std::lock_guard hold(lock);
      ++lookups;
      auto it = pages.find(key);
      if (importer != kImporter || it == pages.end()) return static_cast<std::int32_t>(0x80000000u);
      bytes = it->second;
    }
    char* into = nullptr;
    if (creator->CreateRaw(out, 2, static_cast<std::int32_t>(bytes.size()), 16) != 0 ||
        pix->GetPixels(*out, 2, &into) != 0)
      return static_cast<std::int32_t>(0x80000000u);
    std::memcpy(into, bytes.data(), bytes.size());
    return 0;
  }
  static inline const CvCPixCacheSuite2 table{nullptr, nullptr, AddRawPage, GetRawPage,
                                              nullptr, nullptr, nullptr,    nullptr};
  static void Clear() {
    std::lock_guard hold(lock);
    pages.clear();
    added.clear();
    lookups = 0;
  }
};

// What the frame-ready callback was handed: each frame's bytes by context.
struct Delivered {
  std::mutex lock;
  std::multimap<std::int32_t, std::vector<char>> frames;
  Gate gate;
  const CvCPixSuite* pix = nullptr;
  const CvCPix2Suite* pix2 = nullptr;

  static void Ready(CvCPixHandle made, std::int32_t context, void* self) {
    auto* me = static_cast<Delivered*>(self);
    me->gate.Pass();
    char* bytes = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(me->pix->GetPixels(made, 0, &bytes), 0);
    EXPECT_EQ(me->pix2->GetSize(made, &size), 0);
    {
      std::lock_guard hold(me->lock);
      me->frames.emplace(context, std::vector<char>(bytes, bytes + size));
    }
    EXPECT_EQ(me->pix->Dispose(made), 0);
  }
  std::size_t Count() {
    std::lock_guard hold(lock);
    return frames.size();
  }
};

class AsyncFileFrameReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // 3.5 pages of bytes that differ at every offset that matters.
    path_ = kelvra::testkit::TempPath("async-frames.bin");
    bytes_.resize(3 * kPage + kPage / 2);
    std::mt19937 random(70);
    for (char& b : bytes_) b = static_cast<char>(random());
    std::ofstream(path_, std::ios::binary).write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
  }

  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    basic_ = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic_->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
    ASSERT_EQ(
        basic_->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&pix2_)), 0);
    ASSERT_EQ(basic_->AcquireSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion,
                                   reinterpret_cast<const void**>(&PageCache::creator)),
              0);
    PageCache::pix = pix_;
    PageCache::pix2 = pix2_;
    PageCache::Clear();
    ASSERT_EQ(QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &PageCache::table), 0);
    delivered_.pix = pix_;
    delivered_.pix2 = pix2_;
  }
  void TearDown() override {
    QV::SprigwellSupport::UnregisterSuite(kCvCPixCacheSuite, 3, &PageCache::table);
    QV::SprigwellSupport::Shutdown();
  }

  // A reader of `path` (the test file by default) whose frames go to
  // `delivered_`; paged frames go through pages even when the page cache
  // holds their bytes, unless `fromMemory`.
  std::unique_ptr<AsyncFileFrameReader> MakeReader(std::uint32_t pageSize, const std::string& path = path_,
                                                   bool fromMemory = false) {
    auto reader = std::make_unique<AsyncFileFrameReader>();
    EXPECT_EQ(reader->Init(std::u16string(path.begin(), path.end()), basic_, kImporter, pageSize), 0);
    EXPECT_EQ(reader->Open(), 0);
    reader->SetReadsFromMemory(fromMemory);
    reader->SetFrameReadyCallback(&Delivered::Ready, &delivered_);
    return reader;
  }
  static std::vector<char> FileBytes(std::int64_t offset, std::size_t size) {
    return {bytes_.begin() + offset, bytes_.begin() + offset + static_cast<std::ptrdiff_t>(size)};
  }

  static inline std::string path_;
  static inline std::vector<char> bytes_;
  const CvBasicSuite* basic_ = nullptr;
  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
  Delivered delivered_;
};

// Frames asked from eight threads at once, paged and direct, come whole and
// equal the file, a frame across a page border and one across three pages
// among them; in pages, every page is read and cached once.
TEST_F(AsyncFileFrameReaderTest, FramesFromManyThreadsEqualTheFile) {
  struct Frame {
    std::int64_t offset;
    std::uint32_t format;
    std::int32_t width, height;
    std::uint32_t bytes;
  };
  std::vector<Frame> frames;
  // DV frames of 120,000 bytes one after the other: frame 8 crosses the
  // first page border.
  for (std::int64_t i = 0; i < 24; ++i) frames.push_back({100 + i * 120000, kDVSD, 720, 480, 120000});
  // A picture of 1280 x 1024 UYVY: 2.5 MiB over three pages.
  frames.push_back({kPage / 3, kUYVY, 1280, 1024, 1280 * 2 * 1024});
  // Ten bytes before a page border and 22 after it (a 16 x 1 picture).
  frames.push_back({2 * kPage - 10, kUYVY, 16, 1, 32});
  // A frame whole inside the file's short last page.
  frames.push_back({3 * kPage + 1000, kDVSD, 720, 480, 120000});

  for (std::uint32_t pageSize : {kPage, 0u}) {
    SCOPED_TRACE(pageSize);
    PageCache::Clear();
    delivered_.frames.clear();
    auto reader = MakeReader(pageSize);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < frames.size(); i += 8) {
          const Frame& f = frames[i];
          EXPECT_EQ(reader->QueueFrameRead(f.offset, static_cast<std::int32_t>(i), f.bytes, f.format, f.width,
                                           f.height, 0, 0, 1, 1),
                    0);
        }
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(reader->WaitIdle(), 0);
    ASSERT_EQ(delivered_.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto it = delivered_.frames.find(static_cast<std::int32_t>(i));
      ASSERT_NE(it, delivered_.frames.end()) << i;
      EXPECT_TRUE(it->second == FileBytes(frames[i].offset, frames[i].bytes)) << i;
    }
    if (pageSize != 0) {
      // Pages 0 to 3; page 3 is the file's short last page, never cached.
      // (A frame over pages 0 and 1 asked while page 0 alone is in flight
      // reads page 0 again: how often a page is read depends on the order.)
      EXPECT_EQ(PageCache::pages.size(), 3u);
      for (std::uint32_t key = 0; key < 3; ++key)
        EXPECT_TRUE(PageCache::pages[key] == FileBytes(key * kPage, kPage)) << key;
    } else {
      EXPECT_TRUE(PageCache::added.empty());
    }
    EXPECT_EQ(reader->Close(), 0);
  }
}

// Two requests for one frame while the first read is in flight: one read of
// its page, two deliveries. A third, once the page is cached, reads nothing.
TEST_F(AsyncFileFrameReaderTest, ARequestForPagesInFlightWaitsForThatRead) {
  auto reader = MakeReader(kPage);
  PageCache::addGate.Shut();
  ASSERT_EQ(reader->QueueFrameRead(5000, 1, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  ASSERT_TRUE(PageCache::addGate.Reached(1));  // the page is read, the request not yet done
  ASSERT_EQ(reader->QueueFrameRead(5000, 2, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  ASSERT_EQ(reader->QueueFrameRead(200000, 3, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  for (int i = 0; i < 20000 && reader->PendingReads() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(reader->PendingReads(), 0);
  PageCache::addGate.Open();
  EXPECT_EQ(reader->WaitIdle(), 0);
  EXPECT_EQ(PageCache::added, (std::map<std::uint32_t, int>{{0, 1}}));
  ASSERT_EQ(delivered_.Count(), 3u);
  EXPECT_TRUE(delivered_.frames.find(1)->second == FileBytes(5000, 120000));
  EXPECT_TRUE(delivered_.frames.find(2)->second == FileBytes(5000, 120000));
  EXPECT_TRUE(delivered_.frames.find(3)->second == FileBytes(200000, 120000));

  // From the cached page now.
  ASSERT_EQ(reader->QueueFrameRead(400000, 4, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  EXPECT_EQ(reader->WaitIdle(), 0);
  EXPECT_EQ(PageCache::added, (std::map<std::uint32_t, int>{{0, 1}}));
  ASSERT_EQ(delivered_.Count(), 4u);
  EXPECT_TRUE(delivered_.frames.find(4)->second == FileBytes(400000, 120000));
}

// A frame across a page that another request is reading and the page after
// it reads only the page after: it waits for that read (or finds the page
// in the host's cache) instead of reading the page again.
TEST_F(AsyncFileFrameReaderTest, AFrameAcrossAPageInFlightReadsOnlyThePageAfterIt) {
  auto reader = MakeReader(kPage);
  PageCache::addGate.Shut();
  ASSERT_EQ(reader->QueueFrameRead(5000, 1, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  ASSERT_TRUE(PageCache::addGate.Reached(1));  // page 0 is read, its request not yet done
  ASSERT_EQ(reader->QueueFrameRead(kPage - 60000, 2, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  PageCache::addGate.Open();
  EXPECT_EQ(reader->WaitIdle(), 0);
  EXPECT_EQ(PageCache::added, (std::map<std::uint32_t, int>{{0, 1}, {1, 1}}));
  ASSERT_EQ(delivered_.Count(), 2u);
  EXPECT_TRUE(delivered_.frames.find(1)->second == FileBytes(5000, 120000));
  EXPECT_TRUE(delivered_.frames.find(2)->second == FileBytes(kPage - 60000, 120000));
}

// A frame whose bytes the page cache holds, and none of whose pages the
// host's cache has, is read straight into its frame and adds no page; pages
// the host's cache holds still serve first, and a frame over a cached page
// and one that is not reads only the other page.
TEST_F(AsyncFileFrameReaderTest, FramesInThePageCacheAreReadStraightIntoTheirFrames) {
  // Reading the file brings it into the page cache.
  {
    std::ifstream in(path_, std::ios::binary);
    std::vector<char> all(bytes_.size());
    ASSERT_TRUE(in.read(all.data(), static_cast<std::streamsize>(all.size())));
  }
  auto reader = MakeReader(kPage, path_, true);
  // Frames inside page 0, inside page 2 and over pages 1 and 2.
  ASSERT_EQ(reader->QueueFrameRead(5000, 1, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  ASSERT_EQ(reader->QueueFrameRead(2 * kPage + 7, 2, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  ASSERT_EQ(reader->QueueFrameRead(2 * kPage - 60000, 3, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  EXPECT_EQ(reader->WaitIdle(), 0);
  EXPECT_TRUE(PageCache::added.empty());
  ASSERT_EQ(delivered_.Count(), 3u);
  EXPECT_TRUE(delivered_.frames.find(1)->second == FileBytes(5000, 120000));
  EXPECT_TRUE(delivered_.frames.find(2)->second == FileBytes(2 * kPage + 7, 120000));
  EXPECT_TRUE(delivered_.frames.find(3)->second == FileBytes(2 * kPage - 60000, 120000));

  // The host's cache holds page 1, with bytes of its own that tell where
  // a frame's bytes came from.
  std::vector<char> page1 = FileBytes(kPage, kPage);
  for (char& b : page1) b = static_cast<char>(b ^ 0x5A);
  {
    std::lock_guard hold(PageCache::lock);
    PageCache::pages[1] = page1;
  }
  ASSERT_EQ(reader->QueueFrameRead(kPage + 100, 4, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  EXPECT_EQ(reader->WaitIdle(), 0);
  ASSERT_EQ(delivered_.Count(), 4u);
  EXPECT_TRUE(delivered_.frames.find(4)->second ==
              std::vector<char>(page1.begin() + 100, page1.begin() + 100 + 120000));
  EXPECT_TRUE(PageCache::added.empty());
  // Over pages 0 and 1: page 0 is read (and cached), page 1 taken as cached.
  ASSERT_EQ(reader->QueueFrameRead(kPage - 60000, 5, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  EXPECT_EQ(reader->WaitIdle(), 0);
  ASSERT_EQ(delivered_.Count(), 5u);
  std::vector<char> expected = FileBytes(kPage - 60000, 60000);
  expected.insert(expected.end(), page1.begin(), page1.begin() + 60000);
  EXPECT_TRUE(delivered_.frames.find(5)->second == expected);
  EXPECT_EQ(PageCache::added, (std::map<std::uint32_t, int>{{0, 1}}));
  // Past the end of the file nothing is in memory, and nothing is handed over.
  const auto size = static_cast<std::int64_t>(bytes_.size());
  ASSERT_EQ(reader->QueueFrameRead(size - 60000, 6, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
  EXPECT_EQ(reader->WaitIdle(), 0);
  EXPECT_EQ(delivered_.Count(), 5u);
  EXPECT_EQ(reader->Close(), 0);
}

// A read that fails, or that ends before the frame's last byte, hands
// nothing over and caches nothing; a frame whole inside the file's short
// last page is delivered, but that page is not cached.
TEST_F(AsyncFileFrameReaderTest, AFailedOrShortReadIsNeitherDeliveredNorCached) {
  const std::string folder = kelvra::testkit::TempPath("async-frames-folder");
  ::mkdir(folder.c_str(), 0700);
  const auto size = static_cast<std::int64_t>(bytes_.size());
  for (std::uint32_t pageSize : {kPage, 0u}) {
    SCOPED_TRACE(pageSize);
    PageCache::Clear();
    delivered_.frames.clear();
    {
      // A folder opens but every read of it fails.
      auto failing = MakeReader(pageSize, folder);
      ASSERT_EQ(failing->QueueFrameRead(0, 1, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
      EXPECT_EQ(failing->WaitIdle(), 0);
    }
    auto reader = MakeReader(pageSize);
    // Past the end, and running over it.
    ASSERT_EQ(reader->QueueFrameRead(size + 10, 2, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
    ASSERT_EQ(reader->QueueFrameRead(size - 60000, 3, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
    // Whole inside the last page, which the file fills only half.
    ASSERT_EQ(reader->QueueFrameRead(size - 120000, 4, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
    EXPECT_EQ(reader->WaitIdle(), 0);
    ASSERT_EQ(delivered_.Count(), 1u);
    EXPECT_TRUE(delivered_.frames.find(4)->second == FileBytes(size - 120000, 120000));
    EXPECT_TRUE(PageCache::added.empty());
    // After Close nothing is read.
    EXPECT_EQ(reader->Close(), 0);
    ASSERT_EQ(reader->QueueFrameRead(0, 5, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
    EXPECT_EQ(reader->WaitIdle(), 0);
    EXPECT_EQ(delivered_.Count(), 1u);
  }
}

// Close with reads in flight returns only once each has been delivered;
// a callback that holds on holds Close too.
TEST_F(AsyncFileFrameReaderTest, CloseWaitsForTheReadsInFlight) {
  for (std::uint32_t pageSize : {kPage, 0u}) {
    SCOPED_TRACE(pageSize);
    delivered_.frames.clear();
    PageCache::Clear();
    auto reader = MakeReader(pageSize);
    delivered_.gate.Shut();
    for (std::int32_t i = 0; i < 16; ++i)
      ASSERT_EQ(reader->QueueFrameRead(i * 150000, i, 120000, kDVSD, 720, 480, 0, 0, 1, 1), 0);
    ASSERT_TRUE(delivered_.gate.Reached(1));
    std::atomic<bool> closed{false};
    std::thread closer([&] {
      EXPECT_EQ(reader->Close(), 0);
      closed = true;
    });
    const bool closedEarly = closed;
    delivered_.gate.Open();
    closer.join();
    EXPECT_FALSE(closedEarly);
    EXPECT_EQ(delivered_.Count(), 16u);
    EXPECT_FALSE(reader->IsOpen());
  }
}

// A picture whose stored rows are longer than the frame's is copied row by
// row; 24-bit RGB rows become BGRA with the last row first.
TEST_F(AsyncFileFrameReaderTest, RowsAreCopiedOrConvertedIntoTheFrame) {
  for (std::uint32_t pageSize : {kPage, 0u}) {
    SCOPED_TRACE(pageSize);
    delivered_.frames.clear();
    auto reader = MakeReader(pageSize);
    // 16 x 4 UYVY, rows of 40 stored bytes.
    ASSERT_EQ(reader->QueueFrameRead(3000, 1, 160, kUYVY, 16, 4, 0, 0, 1, 1), 0);
    ASSERT_EQ(reader->WaitIdle(), 0);
    reader->SetRGBConversion(2);
    // 4 x 2 RGB, rows of 12 bytes.
    ASSERT_EQ(reader->QueueFrameRead(9000, 2, 24, kBGRA, 4, 2, 0, 0, 1, 1), 0);
    ASSERT_EQ(reader->WaitIdle(), 0);
    ASSERT_EQ(delivered_.Count(), 2u);
    const std::vector<char>& uyvy = delivered_.frames.find(1)->second;
    ASSERT_EQ(uyvy.size(), 128u);
    for (int y = 0; y < 4; ++y)
      EXPECT_TRUE(std::vector<char>(uyvy.begin() + y * 32, uyvy.begin() + y * 32 + 32) ==
                  FileBytes(3000 + y * 40, 32))
          << y;
    const std::vector<char>& bgra = delivered_.frames.find(2)->second;
    ASSERT_EQ(bgra.size(), 32u);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const char* rgb = bytes_.data() + 9000 + (1 - y) * 12 + x * 3;
        const char* out = bgra.data() + y * 16 + x * 4;
        EXPECT_EQ(out[0], rgb[2]);
        EXPECT_EQ(out[1], rgb[1]);
        EXPECT_EQ(out[2], rgb[0]);
        EXPECT_EQ(static_cast<unsigned char>(out[3]), 255);
      }
    reader->SetRGBConversion(0);
  }
}

// Before Init a reader reads nothing; a path that is empty or missing does
// not open; the reader's end tells the memory manager it holds nothing.
TEST_F(AsyncFileFrameReaderTest, ALifecycleOfInitOpenAndEnd) {
  {
    AsyncFileFrameReader reader;
    EXPECT_EQ(reader.QueueFrameRead(0, 0, 10, kDVSD, 720, 480, 0, 0, 1, 1), 2);
    EXPECT_EQ(reader.WaitIdle(), 2);
  }
  for (const std::u16string& path : {std::u16string(), std::u16string(u"/nonexistent/kelvra.avi")}) {
    AsyncFileFrameReader reader;
    EXPECT_EQ(reader.Init(path, basic_, kImporter, 0), 0);
    EXPECT_EQ(reader.Open(), 22);
    EXPECT_FALSE(reader.IsOpen());
  }
  const CvMemoryManagerSuite* memory = nullptr;
  ASSERT_EQ(basic_->AcquireSuite(kCvMemoryManagerSuite, kCvMemoryManagerSuiteVersion,
                                 reinterpret_cast<const void**>(&memory)),
            0);
  memory->ReserveMemory(kImporter, 4096);
  {
    auto reader = MakeReader(1000);
    EXPECT_EQ(reader->PageSize() % reader->DiskBufferSize(), 0u);
    EXPECT_GE(reader->PageSize(), 1000u);
  }
  EXPECT_EQ(hostsuites::ReservedMemory(kImporter), 0u);
}

}  // namespace
}  // namespace Importer
