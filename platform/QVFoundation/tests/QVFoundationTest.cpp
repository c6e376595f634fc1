// The deferred processing queue, the document-id hook and the accelerator
// database.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "QVFoundation/DeferredMediaProcessingQueue.h"
#include "QVFoundation/MediaAcceleratorDatabase.h"
#include "QVFoundation/QVFoundation.h"
#include "base/ManualExecutor.h"

namespace QV {
namespace {

// Exercises three process-wide services through their public calls. The queue is stepped by hand
// with a manual executor first, then loaded from real threads to prove that calls never overlap.
// The document-id hook is called before a lookup is registered, with one, and after it is taken
// out. The accelerator database is given duplicate, empty and null registrations. Hook and
// database outlive a test, so the tests that register something also remove it before they end.
TEST(DeferredMediaProcessingQueue, RunsOneCallAtATimeInOrder) {
  base::ScopedManualExecutor pool;
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) sDeferredMediaProcessingQueue->Post([&ran, i] { ran.push_back(i); });
  // The five calls are already posted here, so RunAll gives any scheduled work its chance to run
  // and the pause alone must hold the calls back.
  sDeferredMediaProcessingQueue->Pause();
  pool.RunAll();
  EXPECT_TRUE(ran.empty()) << "paused";
  sDeferredMediaProcessingQueue->Resume();
  while (pool.Pending() > 0) {
    // A second pending task would mean that two workers could take calls at the same time.
    EXPECT_EQ(pool.Pending(), 1u) << "one worker";
    pool.RunOne();
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Posted from several threads onto the real pool: never two calls at once,
// and each thread's calls in its order.
TEST(DeferredMediaProcessingQueue, NeverRunsTwoCallsAtOnceOnThePool) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  std::atomic<int> inFlight{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::mutex lock;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i)
        sDeferredMediaProcessingQueue->Post([&, t, i] {
          const int now = inFlight.fetch_add(1) + 1;
          int seenMost = most.load();
          // Raises the maximum to this call's count; a failed exchange reloads seenMost, so the
          // loop ends once another thread has stored a value at least as high.
          while (now > seenMost && !most.compare_exchange_weak(seenMost, now)) {
          }
          {
            // The lock keeps the vectors intact even if calls do overlap, so that such a failure
            // shows up in most and not as a data race.
            std::lock_guard hold(lock);
            seen[t].push_back(i);
          }
          inFlight.fetch_sub(1);
          // Comes last because the test returns once this count is complete, and the captured
          // locals go with it.
          done.fetch_add(1);
        });
    });
  // Joining proves only that everything was posted; calls may still be queued, hence the wait for
  // 4 * 200 = 800 completions.
  for (std::thread& poster : posters) poster.join();
  while (done.load() < kThreads * kCalls) std::this_thread::yield();
  EXPECT_EQ(most.load(), 1);
  for (int t = 0; t < kThreads; ++t) {
    // Stops the test here on a wrong count, since the loop below indexes up to kCalls - 1.
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

// Lookup has no captures, so it leaves its arguments in these globals for the test to inspect.
std::u16string lastPath;
bool lastAllowWrite = false;

std::int32_t Lookup(const std::u16string& path, bool allowWrite, yulcore::utility::Guid& documentID,
                    yulcore::utility::Guid& contentStateID) {
  lastPath = path;
  lastAllowWrite = allowWrite;
  documentID = yulcore::utility::Guid(*com::GUID::FromString("{11111111-2222-3333-4444-555555555555}"));
  contentStateID = yulcore::utility::Guid(*com::GUID::FromString("{66666666-7777-8888-9999-AAAAAAAAAAAA}"));
  return 0;
}

TEST(QVFoundation, DocumentIDsComeFromTheRegisteredLookup) {
  // Both ids start out non-empty, so finding them equal to a default Guid shows that the failed
  // call cleared them.
  yulcore::utility::Guid document = yulcore::utility::Guid::CreateUnique();
  yulcore::utility::Guid content = yulcore::utility::Guid::CreateUnique();
  EXPECT_EQ(QVFoundation::GetDocumentIDAndContentStateFromPath(u"/media/take.avi", false, document, content),
            static_cast<std::int32_t>(0xA00F0001u));
  EXPECT_EQ(document, yulcore::utility::Guid());
  EXPECT_EQ(content, yulcore::utility::Guid());

  QVFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(&Lookup);
  EXPECT_EQ(QVFoundation::GetDocumentIDAndContentStateFromPath(u"/media/take.avi", true, document, content),
            0);
  EXPECT_EQ(lastPath, u"/media/take.avi");
  EXPECT_TRUE(lastAllowWrite);
  EXPECT_EQ(document.Value().data1, 0x11111111u);
  EXPECT_EQ(content.Value().data1, 0x66666666u);
  // A null function takes Lookup out, and the next call must fail again with a negative code.
  QVFoundation::RegisterGetDocumentIDAndContentStateFromPathFunction(nullptr);
  EXPECT_LT(QVFoundation::GetDocumentIDAndContentStateFromPath(u"/media/take.avi", true, document, content),
            0);
}

// Only counts references and never deletes itself, so it can live on the stack and show how many
// references are held.
class Handler final : public IMediaAcceleratorCopy {
 public:
  std::int32_t AddRef() override { return ++count; }
  std::int32_t Release() override { return --count; }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::int32_t ReattachAccelerator(const std::u16string&, const std::u16string&) override { return 0; }
  std::int32_t count = 0;
};

TEST(MediaAcceleratorDatabase, HandlersAreFoundByTheirExtensionInAnyCase) {
  Handler peaks;
  Handler indexes;
  // Dot and case are ignored, so ".PEK", "pek" and "Pek" name one extension, and the second
  // registration of peaks is a duplicate.
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(u".PEK",
                                                       KWB::InterfaceRef<IMediaAcceleratorCopy>(&peaks));
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(u"pek",
                                                       KWB::InterfaceRef<IMediaAcceleratorCopy>(&peaks));
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(u"Pek",
                                                       KWB::InterfaceRef<IMediaAcceleratorCopy>(&indexes));
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(u"",
                                                       KWB::InterfaceRef<IMediaAcceleratorCopy>(&indexes));
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(u"ims", KWB::InterfaceRef<IMediaAcceleratorCopy>());
  EXPECT_EQ(peaks.count, 1) << "registered once, held once";
  {
    // The inner block destroys the returned list before the counts are compared with 0 below.
    const auto found = MediaAcceleratorDatabase::GetAcceleratorHandlers(u".pek");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Get(), &peaks);
    EXPECT_EQ(found[1].Get(), &indexes);
  }
  EXPECT_TRUE(MediaAcceleratorDatabase::GetAcceleratorHandlers(u"ims").empty());
  // The handlers are locals: left registered, they would leave the database with dangling pointers
  // after the test.
  MediaAcceleratorDatabase::UnregisterAcceleratorHandler(&peaks);
  MediaAcceleratorDatabase::UnregisterAcceleratorHandler(&indexes);
  EXPECT_EQ(peaks.count, 0);
  EXPECT_EQ(indexes.count, 0);
  EXPECT_TRUE(MediaAcceleratorDatabase::GetAcceleratorHandlers(u"pek").empty());
}

}  // namespace
}  // namespace QV
