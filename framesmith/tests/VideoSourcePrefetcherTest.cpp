/*
 * Tests that a prefetched read runs later on an executor, puts its frame into the shared cache
 * under the caller's key and reports one result to the completion. The executor is manual:
 * Prefetch only posts, and the reads run when a test calls RunAll, which lets a test stop the
 * prefetcher between the two. The cache and the prefetcher are global, so the fixture purges the
 * one and starts and stops the other around each test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "base/ManualExecutor.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestVideoSource.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::TestVideoSource;
using namespace yulmediatypes;

constexpr com::GUID kKey{0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

class VideoSourcePrefetcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Frames left under kKey by an earlier test would make the cache checks pass without a read.
    PQ::SharedVideoFrameCache::PurgeUnused();
    QV::StartVideoSourcePrefetcher();
    // source_ holds the reference; raw_ is the same object, kept to swap its read function and
    // look at its read count.
    source_ = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>(raw_ = new TestVideoSource);
  }
  void TearDown() override {
    QV::StopVideoSourcePrefetcher();
    // Runs what is still queued while the fixture is alive, since the completions write to
    // results_ through this.
    pool_.RunAll();
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  // Posts one read with a completion that notes its results.
  void Prefetch(const com::GUID& key, bool withCompletion = true) {
    // Stays empty when no completion is wanted, which the prefetcher has to accept.
    QV::VideoSourcePrefetchCompletion done;
    if (withCompletion) done = [this](std::int32_t result) { results_.push_back(result); };
    QV::PrefetchVideoSourceFrame(1000, source_, JQ::FrameFormat{}, YW::BinaryData(), key, done);
  }

  // Declared first and therefore destroyed last, after the source and the results that queued work
  // may refer to.
  base::ScopedManualExecutor pool_;
  TestVideoSource* raw_ = nullptr;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source_;
  std::vector<std::int32_t> results_;
};

TEST_F(VideoSourcePrefetcher, AReadFillsTheCacheOnThePoolAndTellsItsResult) {
  raw_->read = [](TickTime time, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
    EXPECT_EQ(time, 1000);
    frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 8);
    return 0;
  };
  Prefetch(kKey);
  EXPECT_EQ(raw_->reads, 0) << "the read runs on the executor, not the caller";
  pool_.RunAll();
  EXPECT_EQ(results_, std::vector<std::int32_t>{0});
  EXPECT_TRUE(PQ::SharedVideoFrameCache::RetrieveFromCache(kKey));

  // Without a completion the cache still fills.
  PQ::SharedVideoFrameCache::PurgeUnused();
  Prefetch(kKey, false);
  pool_.RunAll();
  EXPECT_TRUE(PQ::SharedVideoFrameCache::RetrieveFromCache(kKey));
  EXPECT_EQ(results_.size(), 1u);
}

// A read's own error code, such as -7, reaches the completion unchanged, while an exception or a
// null source becomes kRenderResult_Failed. None of the listed cases may leave a frame in the
// cache.
TEST_F(VideoSourcePrefetcher, EveryJobIsAnsweredOnceHoweverItEnds) {
  struct Case {
    const char* name;
    TestVideoSource::Read read;
    std::int32_t expected;
  } const cases[] = {
      {"failing read", [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) { return -7; }, -7},
      {"throwing read",
       [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) -> std::int32_t {
         // The lambda spells out its return type because a body that only throws would be deduced
         // as void.
         throw std::runtime_error("disk gone");
       },
       QV::kRenderResult_Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results_.clear();
    raw_->read = c.read;
    Prefetch(kKey);
    EXPECT_NO_THROW(pool_.RunAll());
    EXPECT_EQ(results_, std::vector<std::int32_t>{c.expected});
    EXPECT_FALSE(PQ::SharedVideoFrameCache::RetrieveFromCache(kKey));
  }

  // A null source fails the read the same way.
  results_.clear();
  QV::PrefetchVideoSourceFrame(0, {}, JQ::FrameFormat{}, YW::BinaryData(), kKey,
                               [this](std::int32_t result) { results_.push_back(result); });
  pool_.RunAll();
  EXPECT_EQ(results_, std::vector<std::int32_t>{QV::kRenderResult_Failed});
}

TEST_F(VideoSourcePrefetcher, ANullKeyReadsNothingAndTellsNobody) {
  raw_->read = [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) { return 0; };
  Prefetch(com::GUID{});
  pool_.RunAll();
  EXPECT_EQ(raw_->reads, 0);
  EXPECT_TRUE(results_.empty());
  // With the prefetcher stopped, a job with a real key would be answered as aborted; the null key
  // is dropped before that and stays silent.
  QV::StopVideoSourcePrefetcher();
  Prefetch(com::GUID{});
  EXPECT_TRUE(results_.empty());
}

TEST_F(VideoSourcePrefetcher, JobsDroppedByTheFinishOrPostedAfterItAreAborted) {
  raw_->read = [](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef&) { return 0; };
  Prefetch(kKey);
  // Stops while the job is still queued, so RunAll must not start the read and the completion gets
  // Aborted instead.
  QV::StopVideoSourcePrefetcher();
  pool_.RunAll();
  // No RunAll follows before the results are checked, so a job posted after the stop must be
  // answered within the call itself.
  Prefetch(kKey);
  EXPECT_EQ(raw_->reads, 0);
  EXPECT_EQ(results_, (std::vector<std::int32_t>{QV::kRenderResult_Aborted, QV::kRenderResult_Aborted}));

  // The next start reads again.
  results_.clear();
  QV::StartVideoSourcePrefetcher();
  Prefetch(kKey);
  pool_.RunAll();
  EXPECT_EQ(results_, std::vector<std::int32_t>{0});
}

}  // namespace
