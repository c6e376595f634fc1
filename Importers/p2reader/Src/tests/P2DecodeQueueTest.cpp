// The decode queue alone, on a threaded work suite whose runs the test makes
// one at a time and a frame cache whose lookup the test can hold up: which
// queued requests a cancel withdraws, and what a file's cancel waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "P2DecodeQueue.h"
#include "mxfsdk/FileDataSource.h"
#include "testing/TempFiles.h"

namespace p2reader {
namespace {

// The work suite: registrations and queued runs, run when the test says.
struct ManualWork {
  static inline CvThreadedWorkFunc function = nullptr;
  static inline std::vector<void*> contexts;
  static inline KWB::CriticalSection lock;
  static inline int queued = 0;
  static std::int32_t Register(CvThreadedWorkFunc work, void* context, std::uint32_t* id) {
    KWB::CriticalSection::Lock hold(lock);
    function = work;
    contexts.push_back(context);
    *id = static_cast<std::uint32_t>(contexts.size());
    return 0;
  }
  static std::int32_t Queue(std::uint32_t) {
    KWB::CriticalSection::Lock hold(lock);
    ++queued;
    return 0;
  }
  static std::int32_t Unregister(std::uint32_t) { return 0; }
  // Runs one queued run of registration `id`.
  static void RunOne(std::uint32_t id) {
    void* context;
    {
      KWB::CriticalSection::Lock hold(lock);
      --queued;
      context = contexts.at(id - 1);
    }
    function(context);
  }
  static inline const CvThreadedWorkSuite suite{&Register, &Queue, &Unregister};
};

// The cache: every lookup says "cached" (so nothing is decoded), and waits
// while the test holds it.
struct HeldCache {
  static inline KWB::CriticalSection lock;
  static inline std::condition_variable_any changed;
  static inline bool held = false;
  static inline int inside = 0;
  static std::int32_t GetFrame(std::int32_t, std::int32_t, std::uint32_t, std::int32_t,
                               const CvCPixCacheFormat*, CvCPixHandle* out, const void*, std::int32_t) {
    std::unique_lock<KWB::CriticalSection> hold(lock);
    ++inside;
    changed.notify_all();
    changed.wait(hold, [] { return !held; });
    *out = nullptr;
    return 0;
  }
  static inline const CvCPixCacheSuite2 suite{nullptr, &GetFrame, nullptr, nullptr,
                                              nullptr, nullptr,   nullptr, nullptr};
};

std::int32_t NoDispose(CvCPixHandle) { return 0; }
const CvCPixSuite kPix{&NoDispose, nullptr, nullptr, nullptr, nullptr, nullptr};
const CvCPixCreator2Suite kCreator{nullptr, nullptr};

class P2DecodeQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = kelvra::testkit::TempPath("queue-file");
    kelvra::testkit::WriteFile(path, "essence");
    const std::u16string path16(path.begin(), path.end());
    for (Segment& segment : segments_)
      segment.videoSource = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(path16, -1);
    queue_ = P2DecodeQueue::Create(&ManualWork::suite);
    id_ = static_cast<std::uint32_t>(ManualWork::contexts.size());
  }
  void TearDown() override {
    queue_->Shutdown();
    while (ManualWork::queued > 0) ManualWork::RunOne(id_);
    EXPECT_EQ(queue_->Release(), 0);
  }
  P2DecodeRequest Request(int file, std::uint32_t frame) {
    P2DecodeRequest request;
    request.segment = &segments_[file];
    request.frame = frame;
    request.cacheSuite = &HeldCache::suite;
    request.suites = {&kCreator, &kPix, nullptr};
    request.lock = lock_;
    return request;
  }

  Segment segments_[2];
  std::shared_ptr<KWB::CriticalSection> lock_ = std::make_shared<KWB::CriticalSection>();
  P2DecodeQueue* queue_ = nullptr;
  std::uint32_t id_ = 0;
};

TEST_F(P2DecodeQueueTest, ACancelWithdrawsTheFirstOfAFrameQueuedTwiceAndAFilesCancelOnlyThatFile) {
  queue_->Enqueue(Request(0, 7));
  queue_->Enqueue(Request(0, 7));
  queue_->Enqueue(Request(0, 8));
  queue_->Enqueue(Request(1, 7));
  EXPECT_EQ(ManualWork::queued, 4);
  queue_->CancelRequest(Request(0, 7));
  EXPECT_EQ(queue_->Pending(), 3u);
  queue_->CancelRequest(Request(0, 9));  // nothing of that frame
  EXPECT_EQ(queue_->Pending(), 3u);
  queue_->CancelFile(segments_[0].videoSource.get());
  EXPECT_EQ(queue_->Pending(), 1u);  // the other file's request stays
  // Runs finding nothing left still give their references back.
  for (int i = 0; i < 3; ++i) ManualWork::RunOne(id_);
  EXPECT_EQ(queue_->Pending(), 0u);

  void* face = nullptr;
  EXPECT_EQ(queue_->QueryInterface(kIID_P2DecodeQueue, &face), 0);
  EXPECT_EQ(face, queue_);
  static_cast<P2DecodeQueue*>(face)->Release();
  EXPECT_EQ(queue_->QueryInterface(com::GUID{}, &face), KWB::kResult_NoInterface);
  EXPECT_EQ(face, nullptr);
}

// A file's cancel returns only once that file's decode in progress is done,
// while another file's cancel does not wait for it.
TEST_F(P2DecodeQueueTest, AFilesCancelWaitsForItsOwnDecodeOnly) {
  {
    KWB::CriticalSection::Lock hold(HeldCache::lock);
    HeldCache::held = true;
    HeldCache::inside = 0;
  }
  queue_->Enqueue(Request(0, 1));
  std::thread run([this] { ManualWork::RunOne(id_); });
  {
    std::unique_lock<KWB::CriticalSection> hold(HeldCache::lock);
    HeldCache::changed.wait(hold, [] { return HeldCache::inside == 1; });
  }
  queue_->Enqueue(Request(1, 2));
  queue_->CancelFile(segments_[1].videoSource.get());  // returns with file 0 still decoding
  EXPECT_EQ(queue_->Pending(), 0u);

  std::atomic<bool> cancelled{false};
  std::thread cancel([&] {
    queue_->CancelFile(segments_[0].videoSource.get());
    cancelled = true;
  });
  // File 0's decode cannot end while the lookup is held.
  EXPECT_FALSE(cancelled);
  {
    KWB::CriticalSection::Lock hold(HeldCache::lock);
    HeldCache::held = false;
  }
  HeldCache::changed.notify_all();
  cancel.join();
  run.join();
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace p2reader
