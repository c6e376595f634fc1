/*
 * Tests the RenderFrame object that clients use to ask for frames, on top of a real
 * RenderFrameQueue whose executors the tests step by hand. RenderVideoFrame either answers at once
 * from the frame cache or turns the object's settings into a request; the queue then calls the
 * fixture's render callback, which notes the setup it was given, and the answer reaches the
 * recording client or the waiting caller. Further tests check which cutlist the source flags pick,
 * and that the library's start and stop calls create and end the shared queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/tests/PatternTracks.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestNodes.h"

namespace {

using framesmith_test::HandExecutors;
using framesmith_test::RecordingClient;
using framesmith_test::SmallFrame;
using QV::RenderFrame;
using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

const std::vector<PixelFormat> kBGRA = {kPixelFormat_BGRA_4444_8u};

// Gives each test a queue, a client and a RenderFrame ready to render at 640x360. The member order
// matters: scopedClock needs clock built before it, and members are destroyed in reverse, so
// object goes away while the client and executors still exist.
class RenderFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plays the renderer. The lock covers just the record, so it is released before the callback
    // throws or returns. Time 41 is the one that fails, which lets a test choose a failing render
    // by its time.
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(request.setup());
      }
      if (request.setup().time == 41) throw std::runtime_error("no frame for this one");
      return SmallFrame();
    });
    object.SetClient(client);
    object.SetOutputRect({0, 0, 640, 360}, {1, 1});
    source.bounds = {0, 0, 1920, 1080};
  }
  // The callback holds this, so the queue is stopped before the members it uses are destroyed. In
  // a test that has already shut the queue down this is a second call.
  void TearDown() override { queue->Shutdown(); }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  RenderFrame object;
  QV::RenderSource source;
  std::mutex mutex;
  std::vector<RenderFrameRequest::Setup> seen;
};

// In these calls the bool after the formats asks for a synchronous render, the next number is the
// priority, and the last pointer receives the request id or is null.
TEST_F(RenderFrameTest, SettingsGoIntoRequests) {
  RenderFrame fresh;
  YW::VideoFrameRef frame;
  EXPECT_THROW(fresh.RenderVideoFrame(0, kFrameRate_VideoPAL, source, kBGRA, false, 910, 0, frame, nullptr),
               std::invalid_argument)
      << "the output rectangle must be set first";
  EXPECT_THROW(object.RenderVideoFrame(0, kFrameRate_VideoPAL, source, {}, false, 910, 0, frame, nullptr),
               std::invalid_argument);
  EXPECT_THROW(object.SetFieldType(-1), std::invalid_argument);
  EXPECT_TRUE(object.SetCompositeOnBlack(false));
  EXPECT_FALSE(object.SetCompositeOnBlack(false));

  object.SetCacheFlags(0);
  object.SetFieldType(3);
  std::int32_t first = 0, second = 0;
  // Both requests are made before any executor runs, yet each keeps the settings in force at its
  // own call: changing the source rectangle and field type afterwards does not touch the first.
  // Field type 3 is accepted by the setter and reaches the request as 0.
  object.RenderVideoFrame(10, kFrameRate_VideoPAL, source, kBGRA, false, 910, 7, frame, &first);
  object.SetSourceRect({0, 0, 1280, 720}, {1, 1});
  object.SetFieldType(2);
  object.RenderVideoFrame(20, kFrameRate_VideoPAL, source, kBGRA, false, 910, 7, frame, &second);
  exec.RunAll();
  EXPECT_EQ(second, first + 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].fieldType, 0u);
  EXPECT_EQ(seen[0].sourceRect, source.bounds) << "an all-zero source takes the segments'";
  EXPECT_EQ(seen[1].sourceRect, (KWB::ParamRect{0, 0, 1280, 720}));
  EXPECT_EQ(seen[1].fieldType, 2u);
  EXPECT_FALSE(seen[1].compositeOnBlack);
  EXPECT_EQ(seen[0].caller, &object);
}

TEST_F(RenderFrameTest, CachedFramesAnswerAtOnceUnlessCacheFlagsAreZero) {
  YW::VideoFrameRef frame;
  EXPECT_FALSE(object.FetchRenderedFrameFromCache(5, kFrameRate_VideoPAL, source, kBGRA, frame));
  // Render once, asynchronously: the frame goes into the cache (flags 10).
  std::int32_t id = -5;
  EXPECT_EQ(object.RenderVideoFrame(5, kFrameRate_VideoPAL, source, kBGRA, false, 910, 1, frame, &id),
            QV::kRenderFrame_Queued);
  exec.RunAll();
  EXPECT_EQ(client->Count('C'), 1u);
  EXPECT_TRUE(object.FetchRenderedFrameFromCache(5, kFrameRate_VideoPAL, source, kBGRA, frame));

  // The -5 is a mark that must survive, showing that no id is written when the cache answers. The
  // frame is cleared for a similar reason: if it is set afterwards, this call has set it.
  std::int32_t untouched = -5;
  frame = {};
  EXPECT_EQ(object.RenderVideoFrame(5, kFrameRate_VideoPAL, source, kBGRA, false, 910, 1, frame, &untouched),
            QV::kRenderResult_Rendered);
  EXPECT_TRUE(frame);
  EXPECT_EQ(untouched, -5);
  EXPECT_EQ(client->Count('C'), 1u) << "a cached answer tells the client nothing";

  // With flags 0 the object renders again although the frame is still cached, so the callback has
  // run twice. FetchRenderedFrameFromCache still finds the frame with the flags at 0.
  object.SetCacheFlags(0);
  object.RenderVideoFrame(5, kFrameRate_VideoPAL, source, kBGRA, false, 910, 1, frame, nullptr);
  exec.RunAll();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(object.FetchRenderedFrameFromCache(5, kFrameRate_VideoPAL, source, kBGRA, frame));
}

TEST_F(RenderFrameTest, CancelOneAndReleasingTheObjectCancel) {
  YW::VideoFrameRef frame;
  std::int32_t id = 0;
  object.SetCacheFlags(0);
  object.RenderVideoFrame(30, kFrameRate_VideoPAL, source, kBGRA, false, 910, 4, frame, &id);
  // No executor has run yet, so the X event must come from within the cancel call itself.
  object.CancelOneOutstandingAsyncRequest(id);
  ASSERT_EQ(client->Events().size(), 1u);
  EXPECT_EQ(client->Events()[0].kind, 'X');
  EXPECT_EQ(client->Events()[0].requestId, id);
  {
    // Leaving this block destroys other with its request still outstanding, which has to cancel it
    // just as the explicit call did.
    RenderFrame other;
    other.SetClient(client);
    other.SetOutputRect({0, 0, 64, 64}, {1, 1});
    other.SetCacheFlags(0);
    other.RenderVideoFrame(31, kFrameRate_VideoPAL, source, kBGRA, false, 910, 4, frame, nullptr);
    exec.own->RunOne();  // pending
  }
  EXPECT_EQ(client->Count('X'), 2u);
  exec.RunAll();
  EXPECT_TRUE(seen.empty());
}

TEST_F(RenderFrameTest, SynchronousRendersOnTwoThreadsEachGetTheirOwnResult) {
  object.SetCacheFlags(0);
  std::atomic<bool> goodDone{false};
  std::int32_t resultGood = 0, resultBad = 0;
  YW::VideoFrameRef good, bad;
  // Waits until a caller's request has put work on the queue's own executor, then runs one step of
  // it. This fixes the order: the good request is in the queue before the failing thread starts.
  auto waitForPass = [this] {
    while (exec.own->Pending() == 0) std::this_thread::yield();
    exec.own->RunOne();
  };
  std::thread g([&] {
    resultGood = object.RenderVideoFrame(40, kFrameRate_VideoPAL, source, kBGRA, true, 910, 0, good, nullptr);
    goodDone = true;
  });
  waitForPass();
  // The failing one has the higher priority and renders first.
  std::thread f([&] {
    resultBad = object.RenderVideoFrame(41, kFrameRate_VideoPAL, source, kBGRA, true, 950, 0, bad, nullptr);
  });
  waitForPass();
  // These two steps must be enough to answer the priority 950 request, as the join that follows
  // would otherwise not return. The 910 request has to be still waiting then.
  exec.normal->RunOne();
  exec.low->RunOne();
  f.join();
  EXPECT_EQ(resultBad, QV::kRenderResult_Failed);
  EXPECT_FALSE(bad);
  EXPECT_EQ(client->Count('F'), 1u) << "the failed synchronous render is also reported";
  // The other caller must not have woken on that answer; give a wrong wake
  // time to show before its own render runs.
  for (int i = 0; i < 100 && !goodDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(goodDone);
  while (!goodDone) {
    exec.RunAll();
    std::this_thread::yield();
  }
  g.join();
  EXPECT_EQ(resultGood, QV::kRenderResult_Rendered);
  EXPECT_TRUE(good);
}

// The call is synchronous but nothing steps the executors, so it would hang here if it waited for
// a render instead of failing at once.
TEST_F(RenderFrameTest, WithoutALiveQueueRendersFailAtOnce) {
  queue->Shutdown();
  YW::VideoFrameRef frame;
  object.SetCacheFlags(0);
  EXPECT_EQ(object.RenderVideoFrame(50, kFrameRate_VideoPAL, source, kBGRA, true, 910, 0, frame, nullptr),
            QV::kRenderResult_Failed);
  EXPECT_FALSE(frame);
}

// Segments with three cutlists and their own, each a different picture,
// that count how often each is asked for.
class CountingSegments final
    : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider,
                                     YW::IThirdCutlistProvider> {
 public:
  // first, second, third, own
  YW::RenderableCutlistRef lists[4];
  int asked[4] = {0, 0, 0, 0};
  bool forRender[3] = {false, false, false};
  // Clearing provider hides both cutlist interfaces, while clearing third hides the third one
  // alone.
  bool provider = true;
  bool third = true;
  CountingSegments() {
    for (std::uint32_t i = 0; i < 4; ++i) {
      lists[i] = framesmith_test::MakeCutlist(
          {{0, kTicksPerSecond * 60, 0, YW::RenderableNodeRef(new framesmith_test::PatternTrack(i))}});
    }
  }
  JQ::FrameRect GetBounds() override { return {0, 0, 1920, 1080}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return Give(3); }
  std::int32_t GetCutlist(YW::RenderableCutlistRef& out, bool render) override {
    return Give(0, out, render);
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& out, bool render) override {
    return Give(1, out, render);
  }
  std::int32_t GetThirdCutlist(YW::RenderableCutlistRef& out, bool render) override {
    return Give(2, out, render);
  }

 protected:
  // The casts matter because the class has several bases: an interface pointer can have its own
  // address inside the object, and returning this as a void pointer could hand out the wrong one.
  // Null means the interface is not offered, which is how the cases below model simpler segments.
  void* Answer(const com::GUID& iid) override {
    if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::IVideoSegments*>(this);
    if (iid == YW::kIID_IRenderableCutlistProvider && provider)
      return static_cast<YW::IRenderableCutlistProvider*>(this);
    if (iid == YW::kIID_IThirdCutlistProvider && provider && third)
      return static_cast<YW::IThirdCutlistProvider*>(this);
    return nullptr;
  }

 private:
  YW::RenderableCutlistRef Give(int which) {
    ++asked[which];
    return lists[which];
  }
  std::int32_t Give(int which, YW::RenderableCutlistRef& out, bool render) {
    out = Give(which);
    forRender[which] = render;
    return 0;
  }
};

// The two source flags give each request its cutlist selector; the request
// renders the cutlist the selector names (its key is that picture's), and
// bit 0 of the selector reaches the render parameters. A provider without a
// third cutlist gives black for selector 1; segments that offer no
// cutlists render their own whatever the flags.
TEST_F(RenderFrameTest, SourceFlagsChooseTheCutlistEachRequestRenders) {
  struct Case {
    bool useFirst, useThird, provider, third;
    std::int32_t selector;
    int asked;  // 0 first, 1 second, 2 third, 3 own, -1 none
    bool bit;
  };
  // The first flag wins over the third and gives selector 0; the third alone gives 1 and neither
  // gives 3. Bit 0 is therefore set for 3 and 1 and clear for 0.
  const Case cases[] = {
      {false, false, true, true, 3, 1, true},  {true, false, true, true, 0, 0, false},
      {false, true, true, true, 1, 2, true},   {true, true, true, true, 0, 0, false},
      {false, true, true, false, 1, -1, true}, {false, false, false, true, 3, 3, true},
      {true, false, false, true, 0, 3, false},
  };
  // Two rows show the first cutlist and two show the segments' own, at the same time and size.
  // With the cache in use, a stored frame could answer the repeat without a request and leave seen
  // empty.
  object.SetCacheFlags(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.useFirst << c.useThird << c.provider << c.third);
    KWB::InterfaceRef<CountingSegments> segments(new CountingSegments);
    segments->provider = c.provider;
    segments->third = c.third;
    QV::RenderSource from = source;
    from.segments = KWB::InterfaceRef<JQ::IVideoSegments>(segments.Get());
    object.SetUseFirstSource(c.useFirst);
    object.SetUseThirdSource(c.useThird);
    EXPECT_EQ(object.GetSettings().CutlistSelector(), c.selector);
    YW::VideoFrameRef frame;
    seen.clear();
    object.RenderVideoFrame(80, kFrameRate_VideoPAL, from, kBGRA, false, 910, 0, frame, nullptr);
    exec.RunAll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cutlistSelector, c.selector);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(segments->asked[i], i == c.asked ? 1 : 0) << i;
    if (c.asked >= 0 && c.asked < 3) {
      EXPECT_TRUE(segments->forRender[c.asked]);
    }

    const RenderFrameRequest made(seen[0]);
    EXPECT_EQ(made.BuildRenderParams().cutlistSelector(), c.bit);
    // Builds the same request by another route, with the expected cutlist's producer set directly
    // and no provider to choose from. Equal keys mean that both show the same picture.
    RenderFrameRequest::Setup drawn = seen[0];
    drawn.cutlistProvider.Reset();
    drawn.producer =
        c.asked < 0 ? QV::RenderableNodeProducerRef{} : QV::MakeCutlistProducer(segments->lists[c.asked]);
    EXPECT_EQ(made.key(), RenderFrameRequest(drawn).key()) << "the request shows the chosen cutlist";
    if (c.asked < 0) {
      EXPECT_FALSE(seen[0].producer);
    }
  }
  // The chosen cutlists are different pictures, so the keys above tell
  // them apart.
  KWB::InterfaceRef<CountingSegments> segments(new CountingSegments);
  // Only the producer changes between these requests, so a difference in key comes from the
  // cutlist.
  RenderFrameRequest::Setup setup = seen[0];
  std::vector<std::string> keys;
  for (const auto& list : segments->lists) {
    setup.producer = QV::MakeCutlistProducer(list);
    keys.push_back(RenderFrameRequest(setup).key().ToString());
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) EXPECT_NE(keys[i], keys.back());
  }
}

}  // namespace

namespace {

// Initialize and Shutdown return the number of starts still open: 1, 2, then 1, 0. The queue must
// survive the first stop and be gone after the second. In each round object outlives the last
// Shutdown, so its destructor runs with no current queue.
TEST(RenderLibraryStartStop, TheFirstStartMakesTheQueueTheLastStopEndsItAndARestartRenders) {
  base::ScopedManualExecutor pool;
  base::ManualClock clock;
  base::ScopedClock scopedClock(clock);
  ASSERT_EQ(QV::RenderFrameQueue::Current(), nullptr);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(QV::framesmith::Initialize(), 1);
    EXPECT_EQ(QV::framesmith::Initialize(), 2);
    auto client = std::make_shared<framesmith_test::RecordingClient>();
    QV::RenderFrame object;
    object.SetClient(client);
    object.SetOutputRect({0, 0, 32, 32}, {1, 1});
    object.SetCacheFlags(0);
    QV::RenderSource source;
    source.bounds = {0, 0, 64, 64};
    YW::VideoFrameRef frame;
    EXPECT_EQ(
        object.RenderVideoFrame(round, kFrameRate_VideoPAL, source, kBGRA, false, 910, 0, frame, nullptr),
        QV::kRenderFrame_Queued);
    pool.RunAll();
    ASSERT_EQ(client->Events().size(), 1u) << round;
    EXPECT_EQ(client->Events()[0].kind, 'C') << "a restarted library renders";
    EXPECT_TRUE(client->Events()[0].hadFrame);
    EXPECT_EQ(QV::framesmith::Shutdown(), 1);
    EXPECT_NE(QV::RenderFrameQueue::Current(), nullptr);
    EXPECT_EQ(QV::framesmith::Shutdown(), 0);
    EXPECT_EQ(QV::RenderFrameQueue::Current(), nullptr);
    pool.RunAll();
  }
}

}  // namespace
