/*
 * Runs prefetchers against a fake source whose fetches go either to a manual executor, where they
 * wait until RunAll(), or to the source's own asynchronous face, which only counts them. That
 * makes the moments before, during and after a fetch separately observable. StartPrefetch() adds a
 * prefetcher to the in-flight count of its frame identifier; taking the frame, cancelling or being
 * destroyed gives that count back. The table of counts and the shared frame cache are static and
 * outlive a test, so the fixture purges the cache at both ends and checks that the table is empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "base/ManualExecutor.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestVideoSource.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::TestVideoSource;
using QV::MediaNodePrefetcher;
using namespace yulmediatypes;

// Not zero, since a zero identifier means a frame that can't be shared. `distinctTimes` overwrites
// data2 and leaves the other fields alone.
constexpr com::GUID kFrameID{0xF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// A source that names its frames `frameID` and, when `async`, answers the
// asynchronous face (whose arrivals the test puts into the cache itself).
class IdentifiedSource : public TestVideoSource, public JQ::Deprecated::IAsyncVideoSource {
 public:
  com::GUID frameID = kFrameID;
  bool async = false;
  bool servesRequests = true;
  // Each time its own frame (the time's thousands in data2).
  bool distinctTimes = false;
  // Atomic because the threaded test starts prefetchers from eight threads, which may call into
  // the source at the same moment.
  std::atomic<int> starts{0};
  std::atomic<int> cancels{0};

  // Reference counting goes to TestVideoSource for both faces, so a reference taken through the
  // asynchronous one keeps the same object alive.
  std::int32_t AddRef() override { return TestVideoSource::AddRef(); }
  std::int32_t Release() override { return TestVideoSource::Release(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // The asynchronous face is visible only while `async` is set; otherwise the query falls
    // through to the base and the prefetcher has to use the executor.
    if (async && iid == JQ::Deprecated::kIID_IAsyncVideoSource) {
      *object = static_cast<JQ::Deprecated::IAsyncVideoSource*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return 0;
    }
    return TestVideoSource::QueryInterface(iid, object);
  }
  yulcore::utility::Guid GetFrameIdentifier(TickTime time, const JQ::FrameFormat&,
                                            const YW::BinaryData&) override {
    com::GUID id = frameID;
    // Time 3000 gives data2 = 3, the same identifier that idOf(3) builds in the threaded test.
    if (distinctTimes) id.data2 = static_cast<std::uint16_t>(time / 1000);
    return yulcore::utility::Guid(id);
  }
  bool SupportsFrameRequests(const YW::BinaryData&) override { return servesRequests; }
  bool SupportsAsyncIO() override { return true; }
  std::int32_t RequestFrameAsync(TickTime, const JQ::FrameFormat&, void*) override {
    // Reports a successful start but delivers nothing, so the frame never arrives unless the test
    // inserts it into the cache.
    ++starts;
    return 0;
  }
  void CancelFrameRequest(TickTime, const JQ::FrameFormat&, void*) override { ++cancels; }
};

class MediaNodePrefetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A frame left under kFrameID by an earlier test would satisfy a prefetcher at once, and no
    // fetch would be seen.
    PQ::SharedVideoFrameCache::PurgeUnused();
    QV::StartVideoSourcePrefetcher();
    // `source_` holds the object; `raw_` only borrows it, to set its switches and read its
    // counters.
    source_ = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>(raw_ = new IdentifiedSource);
    raw_->read = [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
      frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 8);
      return 0;
    };
  }
  void TearDown() override {
    // The order matters: stop the prefetcher, run what is still queued, and only then check that
    // no count remains.
    QV::StopVideoSourcePrefetcher();
    pool_.RunAll();
    EXPECT_EQ(MediaNodePrefetcher::InFlightFrameCount(), 0u) << "a prefetcher left its count behind";
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  // Each call gives a separate prefetcher for time 1000. With the default settings they carry the
  // same identifier and so compete for one fetch.
  std::shared_ptr<MediaNodePrefetcher> Make() {
    return MediaNodePrefetcher::CreateFor(source_, JQ::FrameFormat{}, 1000, YW::BinaryData());
  }

  // Declared before `source_`, hence destroyed after it: members go in reverse order.
  base::ScopedManualExecutor pool_;
  IdentifiedSource* raw_ = nullptr;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source_;
};

TEST_F(MediaNodePrefetch, PrefetchersOfOneFrameShareOneFetchThroughTheCache) {
  auto first = Make();
  auto second = Make();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetPrefetchKey(), kFrameID);
  EXPECT_EQ(first->StartPrefetch(), 0);
  // The repeated start adds neither a count nor a fetch: the count below is 2, one per prefetcher,
  // not 3.
  EXPECT_EQ(first->StartPrefetch(), 0) << "a second start while the first is outstanding";
  EXPECT_EQ(second->StartPrefetch(), 0);
  EXPECT_EQ(MediaNodePrefetcher::InFlightCount(kFrameID), 2u);
  EXPECT_EQ(pool_.RunAll(), 1u) << "one fetch for the frame";
  EXPECT_EQ(raw_->reads, 1);

  YW::VideoFrameRef a;
  YW::VideoFrameRef b;
  EXPECT_EQ(first->GetPrefetchedFrame(a), 0);
  // Taking the frame gives the count back, so 2 becomes 1 while the second prefetcher still waits.
  EXPECT_EQ(MediaNodePrefetcher::InFlightCount(kFrameID), 1u);
  EXPECT_EQ(second->GetPrefetchedFrame(b), 0);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(raw_->reads, 1) << "both found the fetched frame";
  EXPECT_FALSE(first->WaitForPrefetch(5.0)) << "no asynchronous face: nothing to wait for";

  // Now cached: a new prefetcher takes it at once, fetching nothing.
  auto third = Make();
  EXPECT_EQ(third->StartPrefetch(), 0);
  EXPECT_EQ(pool_.Pending(), 0u);
  YW::VideoFrameRef c;
  EXPECT_EQ(third->GetPrefetchedFrame(c), 0);
  EXPECT_EQ(c.Get(), a.Get());
  EXPECT_EQ(MediaNodePrefetcher::InFlightFrameCount(), 0u);
}

// While the fetch is still queued on the executor, asking for the frame
// (the render queue polls at once) does not read it beside that fetch:
// the starter and a prefetcher that joined answer not ready, also after the
// starter let go, and once the fetch ran they have its frame, read once.
TEST_F(MediaNodePrefetch, AFrameBeingFetchedIsNotReadAgainWhenAskedMeanwhile) {
  auto first = Make();
  auto second = Make();
  first->StartPrefetch();
  second->StartPrefetch();
  YW::VideoFrameRef frame;
  EXPECT_EQ(first->GetPrefetchedFrame(frame), QV::kPrefetchResult_NotReady);
  EXPECT_FALSE(frame);
  // The count drops from 2 to 1. The joined prefetcher still wants the frame, so the queued fetch
  // must survive and RunAll() below still runs one task.
  first->CancelPrefetch();
  EXPECT_EQ(second->GetPrefetchedFrame(frame), QV::kPrefetchResult_NotReady);
  EXPECT_EQ(raw_->reads, 0);
  EXPECT_EQ(pool_.RunAll(), 1u);
  EXPECT_EQ(second->GetPrefetchedFrame(frame), 0);
  EXPECT_TRUE(frame);
  EXPECT_EQ(raw_->reads, 1);
}

// The shared request is counted down 2, 1, 0, and the source hears of a cancel only at 0.
// Cancelling at the first would take the frame from a prefetcher that still waits for it.
TEST_F(MediaNodePrefetch, TheLastCancelOfAnAsynchronousFetchCancelsIt) {
  raw_->async = true;
  auto first = Make();
  auto second = Make();
  first->StartPrefetch();
  second->StartPrefetch();
  EXPECT_EQ(raw_->starts, 1);
  EXPECT_EQ(pool_.Pending(), 0u) << "the source's own face fetches, not the executor";
  first->CancelPrefetch();
  EXPECT_EQ(raw_->cancels, 0);
  second->CancelPrefetch();
  EXPECT_EQ(raw_->cancels, 1);
  second->CancelPrefetch();
  EXPECT_EQ(raw_->cancels, 1) << "a prefetcher cancels its count once";
}

TEST_F(MediaNodePrefetch, PrefetchersLetGoWithoutTheirFrameGiveBackTheirCount) {
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "executor");
    PQ::SharedVideoFrameCache::PurgeUnused();
    raw_->async = async;
    raw_->starts = 0;
    raw_->reads = 0;
    // How many fetches the source saw.
    const auto fetches = [&] {
      // Run in both modes: the executor's reads happen only here, while asynchronous starts were
      // already counted in StartPrefetch().
      pool_.RunAll();
      return async ? raw_->starts.load() : raw_->reads.load();
    };
    {
      auto first = Make();
      auto second = Make();
      first->StartPrefetch();
      second->StartPrefetch();
      EXPECT_EQ(MediaNodePrefetcher::InFlightCount(kFrameID), 2u);
      // Both prefetchers are destroyed at the end of this block without a cancel or a request for
      // the frame, so their destruction alone has to return the two counts.
      EXPECT_EQ(fetches(), 1);
    }
    EXPECT_EQ(MediaNodePrefetcher::InFlightFrameCount(), 0u);
    // The executor's fetch left its frame in the cache; without this purge the next prefetcher
    // would find it and the count of reads would stay at 1.
    PQ::SharedVideoFrameCache::PurgeUnused();
    // The frame is fetched again by the next one.
    auto next = Make();
    next->StartPrefetch();
    // The counters are reset once per pass, so 2 is the fetch of the block above plus this one.
    EXPECT_EQ(fetches(), 2);
    next->CancelPrefetch();
  }
}

TEST_F(MediaNodePrefetch, AFailedFetchIsWhatTheFrameRequestAnswers) {
  raw_->read = [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) { return -5; };
  auto prefetcher = Make();
  prefetcher->StartPrefetch();
  pool_.RunAll();
  // Starts out holding a frame, so that the check below can tell a cleared reference from one that
  // was never filled.
  YW::VideoFrameRef frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 4, 4);
  EXPECT_EQ(prefetcher->GetPrefetchedFrame(frame), -5);
  EXPECT_FALSE(frame) << "the caller's old frame is let go";
  // A failure leaves no frame in the cache, so asking reads once more: 1 + 1 = 2.
  EXPECT_EQ(raw_->reads, 2) << "the fetch, then the read on asking";

  // Without a failed fetch, a read that gives no frame is unavailable.
  raw_->read = [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) { return 0; };
  auto other = Make();
  // This prefetcher was never started, so the read happens on asking. The source's 0 without a
  // frame must not reach the caller as success.
  EXPECT_EQ(other->GetPrefetchedFrame(frame), QV::kRenderResult_Unavailable);
}

TEST_F(MediaNodePrefetch, AFrameWithoutIdentifierIsReadWhenAskedAndNeverShared) {
  raw_->frameID = com::GUID{};
  // Compared with its own earlier value, so the test doesn't depend on the cache being empty.
  const std::size_t cached = PQ::SharedVideoFrameCache::GetEntryCount();
  auto first = Make();
  auto second = Make();
  first->StartPrefetch();
  second->StartPrefetch();
  EXPECT_EQ(MediaNodePrefetcher::InFlightFrameCount(), 0u);
  // Starting does nothing here: without a key there is no place to share the result, and the one
  // read comes from GetPrefetchedFrame() itself.
  EXPECT_EQ(pool_.Pending(), 0u);
  YW::VideoFrameRef frame;
  EXPECT_EQ(first->GetPrefetchedFrame(frame), 0);
  EXPECT_TRUE(frame);
  EXPECT_EQ(raw_->reads, 1);
  EXPECT_EQ(PQ::SharedVideoFrameCache::GetEntryCount(), cached);
}

TEST_F(MediaNodePrefetch, ASourceThatCanNeitherServeNorFetchHasNoPrefetcher) {
  // CreateFor() returns null when the source offers neither way to a frame, and also for a null
  // source, so callers must test the result.
  raw_->servesRequests = false;
  EXPECT_FALSE(Make());
  raw_->async = true;
  EXPECT_TRUE(Make()) << "the asynchronous face alone will do";
  EXPECT_FALSE(MediaNodePrefetcher::CreateFor({}, JQ::FrameFormat{}, 0, YW::BinaryData()));
}

// Eight threads prefetch each of four frames at once: one fetch per frame,
// every thread gets it, and the table is empty when they are gone (also
// when half of them drop their prefetchers unasked).
TEST_F(MediaNodePrefetch, EightThreadsFetchEachFrameOnce) {
  raw_->distinctTimes = true;
  constexpr int kThreads = 8;
  constexpr int kFrames = 4;
  const auto idOf = [](int f) {
    com::GUID id = kFrameID;
    id.data2 = static_cast<std::uint16_t>(f);
    return id;
  };
  for (const bool async : {false, true}) {
    SCOPED_TRACE(async ? "asynchronous" : "executor");
    raw_->async = async;
    raw_->starts = 0;
    raw_->reads = 0;
    PQ::SharedVideoFrameCache::PurgeUnused();
    // Sized before the threads start, so each thread touches only its own held[t] and needs no
    // lock.
    std::vector<std::vector<std::shared_ptr<MediaNodePrefetcher>>> held(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int f = 0; f < kFrames; ++f) {
          auto p = MediaNodePrefetcher::CreateFor(source_, JQ::FrameFormat{}, f * 1000, YW::BinaryData());
          p->StartPrefetch();
          held[t].push_back(std::move(p));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int f = 0; f < kFrames; ++f) {
      // `held` keeps the prefetchers alive after the join, so each frame counts exactly one per
      // thread, 8.
      EXPECT_EQ(MediaNodePrefetcher::InFlightCount(idOf(f)), static_cast<std::uint32_t>(kThreads));
    }
    if (async) {
      EXPECT_EQ(raw_->starts, kFrames);
      for (int f = 0; f < kFrames; ++f) {
        // Plays the arrival of the asynchronous frames, which must be in the cache before the
        // threads below ask for them.
        PQ::SharedVideoFrameCache::InsertIntoCache(MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 8), idOf(f), 10);
      }
    } else {
      pool_.RunAll();
      EXPECT_EQ(raw_->reads, kFrames);
    }
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        if (t % 2 == 0) {
          for (auto& p : held[t]) {
            YW::VideoFrameRef frame;
            EXPECT_EQ(p->GetPrefetchedFrame(frame), 0);
          }
        }
        // Dropped on the worker thread, so the odd threads give counts back while the even ones
        // are still taking frames.
        held[t].clear();
      });
    }
    for (auto& thread : threads) thread.join();
    // In the asynchronous pass the frames came from the cache, so a single read would mean that a
    // prefetcher missed its frame.
    EXPECT_EQ(raw_->reads, async ? 0 : kFrames) << "every prefetcher found its fetched frame";
    EXPECT_EQ(MediaNodePrefetcher::InFlightFrameCount(), 0u);
  }
}

}  // namespace
