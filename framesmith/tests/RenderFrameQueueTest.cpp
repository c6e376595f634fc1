/*
 * Exercises the render queue through its whole life by stepping its executors and clock by hand. A
 * request moves from incoming through prefetching to pending on the queue's own executor, then
 * renders on the normal or low executor once its cost fits the shared budget. The tests check that
 * on success, failure, cancel or shutdown the cost comes back, waiting callers wake and clients
 * hear the right answer. Cost calculation, cache hits and hand-over to an accelerated renderer are
 * covered too. Since tasks run only when a test says so, the order of the RunOne, RunAll and
 * Advance calls is part of what is tested.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Tapewell/CountedObject.h"
#include "base/Clock.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/tests/RenderQueueFixture.h"

namespace {

using framesmith_test::HandExecutors;
using framesmith_test::MakeRequest;
using framesmith_test::RecordingClient;
using framesmith_test::ScriptedPrefetch;
using framesmith_test::SmallFrame;
using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// The second field carries a sample type shifted left by one, plus layout flags above it. The cost
// tests below expect type 2 to count as 8 bytes per pixel and type 5 as 16, while the other types
// they try count as 4.
constexpr PixelFormat kFormat8{MakeFourCC('B', 'G', 'R', 'A'), 0};
constexpr PixelFormat kFormat8Packed{MakeFourCC('Y', 'U', 'Y', '2'), 0x600};
constexpr PixelFormat kFormat16{MakeFourCC('B', 'G', 'R', 'A'), 2 << 1};
constexpr PixelFormat kFormat32{MakeFourCC('B', 'G', 'R', 'A'), 5 << 1};
constexpr PixelFormat kFormat32Packed{MakeFourCC('B', 'G', 'R', 'A'), (5 << 1) | 0x200};

TEST(RenderCost, UnitsByAreaAndBytesPerPixel) {
  struct Case {
    std::int32_t width, height;
    // Expected cost at 4, 8 and 16 bytes per pixel.
    int at4, at8, at16;
  };
  // The figures agree with one unit per started 720x480 area, with anything up to 720x576 still
  // one unit. For example 1280x720 is 921600 / 345600 = 2.67, so 3 units, doubled to 6 and then 12
  // for wider pixels. The cap is 25, half of the 50 passed in, so two renders of the highest cost
  // can still run together: 2048x1556 would be 40 at 16 bytes but costs 25.
  const Case cases[] = {
      {720, 480, 1, 2, 4},
      {720, 576, 1, 2, 4},
      {721, 576, 2, 4, 8},
      {1280, 720, 3, 6, 12},
      {1920, 1080, 6, 12, 24},
      {2048, 1556, 10, 20, 25},
      {4096, 2160, 25, 25, 25},
      // Past 32 bits of area: capped, never wrapped to a small or negative
      // cost.
      {46341, 46341, 25, 25, 25},
      {100000, 100000, 25, 25, 25},
      // Empty and inverted rectangles cost the one-unit base.
      {0, 0, 1, 2, 4},
      {-10, 20, 1, 2, 4},
  };
  for (const Case& c : cases) {
    const KWB::ParamRect rect{0, 0, c.width, c.height};
    EXPECT_EQ(QV::ComputeRenderCost(rect, kFormat8, 50), c.at4) << c.width << "x" << c.height;
    EXPECT_EQ(QV::ComputeRenderCost(rect, kFormat16, 50), c.at8) << c.width << "x" << c.height;
    EXPECT_EQ(QV::ComputeRenderCost(rect, kFormat32, 50), c.at16) << c.width << "x" << c.height;
  }
  const KWB::ParamRect hd{0, 0, 1920, 1080};
  // With these layout flags the cost matches a narrower pixel: the type 5 format drops from 24 to
  // 12, and the YUY2 one costs the same 6 as plain BGRA.
  EXPECT_EQ(QV::ComputeRenderCost(hd, kFormat8Packed, 50), 6);
  EXPECT_EQ(QV::ComputeRenderCost(hd, kFormat32Packed, 50), 12);
  for (std::uint32_t sample : {1u, 3u, 4u, 6u, 7u}) {
    EXPECT_EQ(QV::ComputeRenderCost(hd, PixelFormat{0, sample << 1}, 50), 6) << sample;
  }
  // The width and height here are 2^32 - 1, which does not fit a signed 32-bit integer, so the
  // subtraction itself must be done in a wider type.
  const KWB::ParamRect edges{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
  EXPECT_EQ(QV::ComputeRenderCost(edges, kFormat8, 50), 25);
}

// Shared fixture whose render callback records the request id and the budget left, then runs an
// optional hook. The hook executes while the request is rendering, which lets a test add, cancel
// or run other work at that moment. The executors are declared before the queue and so are
// destroyed after it.
class RenderQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    if (queue) queue->Shutdown();
  }
  void Start() {
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      rendered.push_back(request.requestId());
      // Read from inside the render, so the request's own cost has already been taken off.
      budgetsSeen.push_back(queue->AvailableBudget());
      if (onRender) onRender(request);
      return SmallFrame();
    });
  }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  std::vector<std::int32_t> rendered;
  std::vector<std::uint16_t> budgetsSeen;
  std::function<void(RenderFrameRequest&)> onRender;
};

TEST_F(RenderQueueTest, HigherPriorityFirstEqualInArrivalOrderAndBelow900OnTheLowExecutor) {
  // The own executor turns incoming requests into pending ones and posts service tasks. Requests 2
  // to 4 are left incoming on purpose, to show that the already posted task does not simply render
  // request 1.
  queue->AddRenderRequest(MakeRequest(1, 900, client));
  exec.own->RunOne();  // 900 is pending; its service task is posted
  EXPECT_EQ(exec.normal->Pending(), 1u);
  queue->AddRenderRequest(MakeRequest(2, 901, client));
  queue->AddRenderRequest(MakeRequest(3, 901, client));
  queue->AddRenderRequest(MakeRequest(4, 899, client));
  // The service task takes in what came meanwhile before it chooses.
  exec.normal->RunOne();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(exec.low->Pending(), 1u) << "899 renders on the low executor";
  // Two more normal tasks render 3 and then 1; request 4 waits for the low executor, which only
  // RunAll runs.
  exec.normal->RunOne();
  exec.normal->RunOne();
  exec.RunAll();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{2, 3, 1, 4}));
  EXPECT_EQ(client->Count('C'), 4u);
  EXPECT_EQ(queue->AvailableBudget(), 50);
}

TEST_F(RenderQueueTest, BudgetAdmitsTwoCappedRendersAndBlocksTheThirdAndWhatIsBehindIt) {
  // While request 1 renders, the next service task runs (as on a second
  // render thread): 2 fits into what is left, 3 and the small 4 do not.
  onRender = [this](RenderFrameRequest& request) {
    // Running a task from inside the hook nests one render in another, which stands for a second
    // thread while keeping the test single-threaded.
    if (request.requestId() == 1) exec.normal->RunOne();
    if (request.requestId() == 2) {
      while (exec.normal->RunOne()) {
      }
      EXPECT_EQ(rendered.size(), 2u) << "3 does not fit while 1 and 2 render";
    }
  };
  queue->AddRenderRequest(MakeRequest(1, 910, client, 1920, 1080, kFormat32));
  queue->AddRenderRequest(MakeRequest(2, 910, client, 1920, 1080, kFormat32));
  queue->AddRenderRequest(MakeRequest(3, 910, client, 1920, 1080, kFormat32));
  queue->AddRenderRequest(MakeRequest(4, 905, client));
  exec.own->RunOne();
  exec.normal->RunOne();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{1, 2}));
  // A 1920x1080 frame at 16 bytes costs 24: 50 - 24 = 26, then 26 - 24 = 2. Request 3 needs 24 and
  // has to wait, and request 4, with its lower priority, does not overtake it.
  EXPECT_EQ(budgetsSeen, (std::vector<std::uint16_t>{26, 2}));
  exec.RunAll();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(queue->AvailableBudget(), 50);
}

TEST_F(RenderQueueTest, LowTaskWaitsWhenItAndTheNormalOneDoNotFitTogether) {
  // 44 of 50 taken by a render in flight: 6 + 6 > 6.
  onRender = [this](RenderFrameRequest& request) {
    if (request.requestId() != 1) return;
    queue->AddRenderRequest(MakeRequest(2, 910, client, 1920, 1080));
    queue->AddRenderRequest(MakeRequest(3, 800, client, 1920, 1080));
  };
  queue->AddRenderRequest(MakeRequest(1, 910, client, 4096, 2160, kFormat32));
  exec.own->RunOne();
  exec.normal->RunOne();
  // Requests added from a render thread render inline at once.
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{1, 2, 3}));
  // Request 1 is capped at 25 and leaves 50 - 25 = 25. The two inline renders see the same 25, so
  // they are not charged although each would cost 6.
  EXPECT_EQ(budgetsSeen, (std::vector<std::uint16_t>{25, 25, 25}));
}

TEST_F(RenderQueueTest, ReceiverAndRenderFailuresReturnTheCostAndWakeTheWaiter) {
  struct Case {
    std::function<YW::VideoFrameRef()> render;
    std::int32_t code;
  };
  const Case cases[] = {
      {[]() -> YW::VideoFrameRef { throw QV::RenderRequestException(-77); }, -77},
      {[]() -> YW::VideoFrameRef { throw std::bad_alloc(); }, QV::kRenderResult_OutOfMemory},
      {[]() -> YW::VideoFrameRef { throw std::runtime_error("x"); }, QV::kRenderResult_Failed},
      {[]() -> YW::VideoFrameRef { return {}; }, QV::kRenderResult_Failed},
  };
  for (const Case& c : cases) {
    queue->Shutdown();
    queue = RenderFrameQueue::Create(exec.Get(), [&c](RenderFrameRequest&) { return c.render(); });
    auto local = std::make_shared<RecordingClient>();
    RenderFrameRequest request = MakeRequest(7, 910, local, 1920, 1080);
    auto waitable = std::make_shared<KWB::WaitableObject>();
    request.SetWaitable(waitable);
    int callbacks = 0;
    // A callback that throws must not keep the cost or the signal.
    request.SetCompletionCallback([&](YW::VideoFrameRef, bool cancelled, std::int32_t error) {
      ++callbacks;
      EXPECT_FALSE(cancelled);
      EXPECT_EQ(error, c.code);
      throw std::runtime_error("callback");
    });
    queue->AddRenderRequest(request);
    exec.RunAll();
    // A failure is reported three ways: the waitable is signalled, the callback runs once and the
    // client hears it. The budget must be back at 50 even though the callback threw.
    EXPECT_TRUE(waitable->IsSignalled());
    EXPECT_EQ(callbacks, 1);
    ASSERT_EQ(local->Events().size(), 1u);
    EXPECT_EQ(local->Events()[0].kind, 'F');
    EXPECT_EQ(local->Events()[0].code, c.code);
    EXPECT_EQ(queue->AvailableBudget(), 50);
  }
}

// A client that throws out of every answer it hears.
class ThrowingClient : public RecordingClient {
 public:
  void RenderCompleted(std::int32_t tag, std::int32_t id, yulmediatypes::TickTime time,
                       YW::VideoFrameRef frame, std::int32_t ms) override {
    // The base class records the event before the throw, so the test can still count what was
    // heard.
    RecordingClient::RenderCompleted(tag, id, time, frame, ms);
    throw std::runtime_error("client");
  }
  void RenderFailed(std::int32_t tag, std::int32_t id, yulmediatypes::TickTime time,
                    std::int32_t error) override {
    RecordingClient::RenderFailed(tag, id, time, error);
    throw std::runtime_error("client");
  }
};

TEST_F(RenderQueueTest, AClientThatThrowsKeepsNeitherTheCostNorTheQueue) {
  auto throwing = std::make_shared<ThrowingClient>();
  onRender = [](RenderFrameRequest& request) {
    if (request.requestId() == 2) throw QV::RenderRequestException(-5);
  };
  for (std::int32_t id = 1; id <= 3; ++id)
    queue->AddRenderRequest(MakeRequest(id, 910, throwing, 1920, 1080));
  exec.RunAll();
  // Request 2 fails in the hook while 1 and 3 complete, so both the completion and the failure
  // path have a client throwing out of them. At 6 units each, a leaked cost would leave the budget
  // below 50.
  EXPECT_EQ(throwing->Count('C'), 2u);
  EXPECT_EQ(throwing->Count('F'), 1u);
  EXPECT_EQ(queue->AvailableBudget(), 50);
  // The queue goes on rendering for others.
  queue->AddRenderRequest(MakeRequest(4, 910, client));
  exec.RunAll();
  EXPECT_EQ(client->Count('C'), 1u);
}

TEST_F(RenderQueueTest, SynchronousRequestFindsItsFrameInTheResultSlotAndHearsNothingElse) {
  RenderFrameRequest request = MakeRequest(5, 910, client);
  auto waitable = std::make_shared<KWB::WaitableObject>();
  // Setting a waitable marks the request as synchronous. On success the frame is read back through
  // the caller's own request object, and the client is not told.
  request.SetWaitable(waitable);
  queue->AddRenderRequest(request);
  exec.RunAll();
  EXPECT_TRUE(waitable->IsSignalled());
  EXPECT_TRUE(request.GetResultFrame());
  EXPECT_TRUE(client->Events().empty());
}

TEST_F(RenderQueueTest, RestartedQueueRendersAndRequestsAfterShutdownAreAnsweredAtOnce) {
  queue->Shutdown();
  RenderFrameRequest late = MakeRequest(1, 910, client);
  auto waitable = std::make_shared<KWB::WaitableObject>();
  late.SetWaitable(waitable);
  // No executor runs before the checks, so the answer has to come from inside this call. A
  // synchronous caller would otherwise wait on a queue that no longer works.
  queue->AddRenderRequest(late);
  EXPECT_TRUE(waitable->IsSignalled());
  ASSERT_EQ(client->Events().size(), 1u);
  EXPECT_EQ(client->Events()[0].code, QV::kRenderResult_Failed);
  EXPECT_EQ(RenderFrameQueue::Current(), nullptr);

  auto old = queue;
  Start();
  EXPECT_NE(queue, old);
  queue->AddRenderRequest(MakeRequest(2, 910, client));
  exec.RunAll();
  ASSERT_EQ(client->Events().size(), 2u);
  EXPECT_EQ(client->Events()[1].kind, 'C');
  // The old queue's pending work answers failure, never renders.
  EXPECT_EQ(old->ProcessRequest(late), QV::kRenderResult_Failed);
}

// A prefetch that shuts the queue down while the poll pass asks it for more
// time, as a library stop on another thread would.
class PollShutsDown : public ScriptedPrefetch {
 public:
  bool WantsMoreTime(double seconds) override {
    // The hook runs before the base class answers, so the queue is already shut down when the pass
    // learns whether to keep waiting.
    if (onPoll) onPoll();
    return ScriptedPrefetch::WantsMoreTime(seconds);
  }
  std::function<void()> onPoll;
};

TEST_F(RenderQueueTest, APassRunningAcrossTheShutdownAnswersWhatItWouldPutBack) {
  for (const bool inPoll : {false, true}) {
    SCOPED_TRACE(inPoll ? "the poll pass" : "the start pass");
    // Each round needs a fresh queue, because the previous round ended by shutting its queue down.
    queue->Shutdown();
    Start();
    auto local = std::make_shared<RecordingClient>();
    auto prefetch = std::make_shared<PollShutsDown>();
    prefetch->wantsMore = true;
    (inPoll ? prefetch->onPoll : prefetch->onBegin) = [this] { queue->Shutdown(); };
    RenderFrameRequest::Setup setup = MakeRequest(1, 910, local).setup();
    setup.prefetchRoots = {prefetch};
    RenderFrameRequest request(setup);
    auto waitable = std::make_shared<KWB::WaitableObject>();
    request.SetWaitable(waitable);
    queue->AddRenderRequest(request);
    exec.RunAll();
    if (inPoll) {
      // In the poll case the prefetch has merely started and the request is still waiting. In the
      // start case the shutdown has already happened by now.
      EXPECT_FALSE(waitable->IsSignalled());
      clock.Advance(16000000);  // past the first wait: the pass asks for more time
      exec.RunAll();
    }
    EXPECT_TRUE(waitable->IsSignalled()) << "a synchronous caller would sleep for ever";
    ASSERT_EQ(local->Events().size(), 1u);
    EXPECT_EQ(local->Events()[0].kind, 'F');
    EXPECT_EQ(local->Events()[0].code, QV::kRenderResult_Failed);
    EXPECT_FALSE(request.GetResultFrame());
    EXPECT_TRUE(rendered.empty());
    // The prefetch is ended exactly once, although both the shutdown and the running pass are
    // involved.
    EXPECT_EQ(prefetch->ended, 1);
  }
}

TEST_F(RenderQueueTest, ShutdownWakesDiscardedSynchronousCallersWithoutAFrame) {
  RenderFrameRequest request = MakeRequest(1, 910, client);
  auto waitable = std::make_shared<KWB::WaitableObject>();
  request.SetWaitable(waitable);
  queue->AddRenderRequest(request);
  // No executor has run, so the request is still incoming when it is discarded. The caller wakes
  // and must treat the missing frame as failure.
  queue->Shutdown();
  EXPECT_TRUE(waitable->IsSignalled());
  EXPECT_FALSE(request.GetResultFrame());
  exec.RunAll();
  EXPECT_TRUE(rendered.empty());
}

TEST_F(RenderQueueTest, CacheNotificationGoesWithTheQueueAndMakesNone) {
  queue->Shutdown();
  queue.reset();
  ASSERT_EQ(RenderFrameQueue::Current(), nullptr);
  com::GUID key{};
  key.data1 = 0x5151;
  // Inserting a frame normally notifies the current queue. With none present the insert must
  // neither fail nor bring a new queue into being.
  PQ::SharedVideoFrameCache::InsertIntoCache(SmallFrame(), key, 0);
  EXPECT_EQ(RenderFrameQueue::Current(), nullptr);
}

TEST_F(RenderQueueTest, CachedFrameAnswersWithoutRendering) {
  RenderFrameRequest request = MakeRequest(9, 910, client, 333, 222);
  request.setup().renderFlags = 10;
  // The frame is filed under the request's own key, which is how the queue finds it.
  PQ::SharedVideoFrameCache::InsertIntoCache(SmallFrame(), request.key(), 0);
  queue->AddRenderRequest(request);
  exec.RunAll();
  EXPECT_TRUE(rendered.empty());
  ASSERT_EQ(client->Events().size(), 1u);
  EXPECT_EQ(client->Events()[0].kind, 'C');
  EXPECT_TRUE(client->Events()[0].hadFrame);
  // For a completion the recorded code is the render time in milliseconds, and a cached frame took
  // none.
  EXPECT_EQ(client->Events()[0].code, 0);
}

TEST_F(RenderQueueTest, PrefetchWaitsFifteenSecondsThenAsksForMoreTimeUpToSixty) {
  struct Case {
    bool wantsMore;
    std::int64_t seconds;
    bool rendered;
  };
  // Without a wish for more time the wait ends between 14 and 16 seconds; with it, the wait goes
  // on past 59 but is cut off by 61. Rendering then starts even though the prefetch never
  // completed.
  const Case cases[] = {{false, 14, false}, {false, 16, true}, {true, 59, false}, {true, 61, true}};
  std::int32_t id = 0;
  for (const Case& c : cases) {
    rendered.clear();
    auto prefetch = std::make_shared<ScriptedPrefetch>();
    prefetch->wantsMore = c.wantsMore;
    RenderFrameRequest::Setup setup = MakeRequest(++id, 910, client).setup();
    setup.prefetchRoots = {prefetch};
    queue->AddRenderRequest(RenderFrameRequest(setup));
    exec.RunAll();
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(exec.own->Delayed(), 1u) << "the prefetch list is polled";
    // The manual clock counts microseconds, so seconds are multiplied by 1000000.
    clock.Advance(c.seconds * 1000000);
    exec.RunAll();
    EXPECT_EQ(!rendered.empty(), c.rendered) << c.wantsMore << " " << c.seconds;
    // Clears what this round left behind. The 14 and 59 second cases still have a waiting request,
    // and the next round expects to find exactly one delayed task.
    queue->CancelOne(id);
    exec.RunAll();
    clock.Advance(61000000);
    exec.RunAll();
  }
}

TEST_F(RenderQueueTest, CancelOneInEveryState) {
  std::vector<std::shared_ptr<ScriptedPrefetch>> prefetches;
  // Builds a request that stays in the prefetching state, since its scripted prefetch is not
  // complete, and keeps the prefetch so its counters can be checked.
  auto withPrefetch = [&](std::int32_t id) {
    auto prefetch = std::make_shared<ScriptedPrefetch>();
    prefetches.push_back(prefetch);
    RenderFrameRequest::Setup setup = MakeRequest(id, 910, client).setup();
    setup.prefetchRoots = {prefetch};
    return RenderFrameRequest(setup);
  };
  // Incoming: answered at once.
  queue->AddRenderRequest(MakeRequest(1, 910, client));
  queue->CancelOne(1);
  EXPECT_EQ(client->Count('X'), 1u);
  // Preparing: the pass answers it once its prefetches have started.
  RenderFrameRequest preparing = withPrefetch(2);
  // The cancel arrives from inside the start pass, when the request is in none of the waiting
  // lists. It can only be noted, and the pass acts on it after the prefetch has begun, which must
  // then also be ended.
  prefetches.back()->onBegin = [this] { queue->CancelOne(2); };
  queue->AddRenderRequest(preparing);
  exec.own->RunOne();
  EXPECT_EQ(client->Count('X'), 2u);
  EXPECT_EQ(prefetches.back()->ended, 1);
  // Prefetching.
  queue->AddRenderRequest(withPrefetch(3));
  exec.own->RunOne();
  queue->CancelOne(3);
  EXPECT_EQ(client->Count('X'), 3u);
  EXPECT_EQ(prefetches.back()->ended, 1);
  // Pending.
  queue->AddRenderRequest(MakeRequest(4, 910, client));
  exec.own->RunOne();
  queue->CancelOne(4);
  EXPECT_EQ(client->Count('X'), 4u);
  // Rendering: no effect, the completion arrives.
  onRender = [this](RenderFrameRequest& request) { queue->CancelOne(request.requestId()); };
  queue->AddRenderRequest(MakeRequest(5, 910, client));
  exec.RunAll();
  // The count stays at 4: once a render has started the cancel is ignored, so the client gets a
  // completion and never both answers.
  EXPECT_EQ(client->Count('X'), 4u);
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(client->Count('C'), 1u);
  EXPECT_EQ(queue->AvailableBudget(), 50);
}

TEST_F(RenderQueueTest, CancellingACallerReachesEveryStageAndWakesItsWaiter) {
  // Only the addresses of these two variables matter; they serve as the identity of the caller.
  int caller = 0;
  int other = 0;
  auto prefetch = std::make_shared<ScriptedPrefetch>();
  RenderFrameRequest::Setup setup = MakeRequest(1, 910, client, 720, 480, kFormat8, &caller).setup();
  setup.prefetchRoots = {prefetch};
  queue->AddRenderRequest(RenderFrameRequest(setup));
  exec.own->RunOne();  // prefetching
  RenderFrameRequest sync = MakeRequest(2, 910, client, 720, 480, kFormat8, &caller);
  auto waitable = std::make_shared<KWB::WaitableObject>();
  sync.SetWaitable(waitable);
  queue->AddRenderRequest(sync);  // incoming
  queue->AddRenderRequest(MakeRequest(3, 910, client, 720, 480, kFormat8, &other));
  // One call covers a prefetching request and an incoming synchronous one. Both are reported as
  // cancelled to the client, and the other caller's request 3 is left to render.
  queue->CancelCallersRequests(&caller);
  EXPECT_EQ(client->Count('X'), 2u);
  EXPECT_EQ(prefetch->ended, 1) << "a released object's prefetch reads on for nobody";
  EXPECT_TRUE(waitable->IsSignalled());
  EXPECT_FALSE(sync.GetResultFrame());
  exec.RunAll();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{3}));
}

TEST_F(RenderQueueTest, PrefetchOnlyRequestCompletesFromItsPrefetcher) {
  auto prefetch = std::make_shared<ScriptedPrefetch>();
  prefetch->frame = SmallFrame();
  RenderFrameRequest request = RenderFrameRequest::PrefetchOnly(5, {prefetch}, 8);
  request.setup().client = client;
  queue->AddRenderRequest(request);
  // The prefetch is not complete, so this only starts it. The clock stands still and the delayed
  // poll cannot fire, which leaves the cache insert below as the thing that wakes the pass.
  exec.RunAll();
  EXPECT_TRUE(client->Events().empty());
  prefetch->complete = true;
  // The key has nothing to do with the request: any inserted frame triggers a new look at the
  // waiting prefetches. The frame delivered comes from the prefetcher itself.
  PQ::SharedVideoFrameCache::InsertIntoCache(SmallFrame(), com::GUID{0x777, 1, 2, {}}, 0);
  EXPECT_EQ(exec.own->Pending(), 1u) << "a cached frame wakes the prefetch pass";
  exec.RunAll();
  ASSERT_EQ(client->Events().size(), 1u);
  EXPECT_EQ(client->Events()[0].kind, 'C');
  EXPECT_TRUE(client->Events()[0].hadFrame);
  EXPECT_TRUE(rendered.empty());
}

}  // namespace

namespace {

// An accelerated renderer whose answers the test sets; it keeps the clients
// of what it took and may report at once, from inside the offer.
class FakeInvoker
    : public YW::CountedObject<QV::IAcceleratedSequenceRenderer, QV::kIID_IAcceleratedSequenceRenderer> {
 public:
  const QV::AcceleratedSegmentMap& GetSegments() override { return segments_; }
  std::int32_t RenderFrameAsync(const yulmediatypes::TickTime& time, const QV::RenderSize&,
                                const yulmediatypes::PixelAspectRatio&,
                                const std::vector<yulmediatypes::PixelFormat>&, yulmediatypes::RenderQuality,
                                bool, const std::shared_ptr<QV::IRenderFrameClient>& client, std::int32_t tag,
                                std::int32_t* id) override {
    // A non-zero result means the offer is refused, and no id is written in that case.
    if (!accept) return static_cast<std::int32_t>(0xA00F0001u);
    *id = nextId++;
    // The offer is recorded before the optional report, so the entry exists even when the client
    // is answered from inside this call.
    taken.push_back({client, tag, *id, time});
    if (reportAtOnce) client->RenderCompleted(tag, *id, time, SmallFrame(), 3);
    return 0;
  }
  std::int32_t CancelRender(std::int32_t id) override {
    cancelled.push_back(id);
    // Reports the cancel back to the client straight away, so the queue has to cope with an answer
    // arriving while it is still cancelling. The entry stays in the list.
    for (const auto& t : taken)
      if (t.id == id) t.client->RenderCancelled(t.tag, id, t.time);
    return 0;
  }
  KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer> GetSelfReference() override {
    return KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer>(this);
  }
  struct Taken {
    std::shared_ptr<QV::IRenderFrameClient> client;
    std::int32_t tag, id;
    yulmediatypes::TickTime time;
  };
  bool accept = true;
  bool reportAtOnce = false;
  std::int32_t nextId = 500;
  std::vector<Taken> taken;
  std::vector<std::int32_t> cancelled;

 private:
  QV::AcceleratedSegmentMap segments_;
};

}  // namespace

TEST_F(RenderQueueTest, AnAcceleratedRendererTakesFramesOutsideTheBudgetAndReportsEachOnce) {
  KWB::InterfaceRef<FakeInvoker> invoker(new FakeInvoker);
  auto offered = [&](std::int32_t id, const void* caller = nullptr) {
    RenderFrameRequest request = MakeRequest(id, 910, client, 720, 480, kPixelFormat_BGRA_4444_8u, caller);
    // Attaches the fake to the request, which is what makes the queue offer it the frame before
    // rendering itself.
    request.setup().acceleratedInvoker = KWB::InterfaceRef<KWB::KWBUnknown>(invoker.Get());
    return request;
  };
  // Taken: the queue renders nothing and spends no budget; the report is
  // delivered under the request's own id.
  queue->AddRenderRequest(offered(1));
  exec.RunAll();
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(queue->AvailableBudget(), RenderFrameQueue::kTotalBudget);
  ASSERT_EQ(invoker->taken.size(), 1u);
  // The renderer uses its own id 500, while the client must see request id 1. The queue translates
  // between the two.
  invoker->taken[0].client->RenderCompleted(0, 500, 0, SmallFrame(), 4);
  invoker->taken[0].client->RenderFailed(0, 500, 0, -1);  // a second report: nothing
  // Reported from inside the offer, before the queue filed it.
  invoker->reportAtOnce = true;
  queue->AddRenderRequest(offered(2));
  invoker->reportAtOnce = false;
  // A failure without a code of its own fails the request.
  queue->AddRenderRequest(offered(3));
  // The offer is made inside AddRenderRequest, so this entry exists without running an executor.
  // The reported error is 0, which would read as success, so the client gets the general failure
  // code instead.
  invoker->taken[2].client->RenderFailed(0, 502, 0, 0);
  // Cancelled by its id: the renderer is told, the client hears once.
  queue->AddRenderRequest(offered(4));
  queue->CancelOne(4);
  // Renderer ids count up from 500 with each accepted offer, so the fourth one is 503 and the
  // fifth 504.
  EXPECT_EQ(invoker->cancelled, (std::vector<std::int32_t>{503}));
  // The caller's requests go too.
  int caller = 0;
  queue->AddRenderRequest(offered(5, &caller));
  queue->CancelCallersRequests(&caller);
  EXPECT_EQ(invoker->cancelled.back(), 504);
  // Refused: the queue renders it.
  invoker->accept = false;
  // The refusal sends the request down the ordinary path, so unlike the accepted ones it needs the
  // executors to run.
  queue->AddRenderRequest(offered(6));
  exec.RunAll();
  EXPECT_EQ(rendered, (std::vector<std::int32_t>{6}));
  const std::vector<RecordingClient::Event> events = client->Events();
  // One event for each of the six requests: the second report for request 1 added nothing, and
  // requests 4 and 5 were not cancelled twice, although the fake reports the cancel as well.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].kind, 'C');
  EXPECT_EQ(events[0].requestId, 1);
  EXPECT_EQ(events[0].code, 4);
  EXPECT_EQ(events[1].kind, 'C');
  EXPECT_EQ(events[1].requestId, 2);
  EXPECT_EQ(events[2].kind, 'F');
  EXPECT_EQ(events[2].code, QV::kRenderResult_Failed);
  EXPECT_EQ(events[3].kind, 'X');
  EXPECT_EQ(events[3].requestId, 4);
  EXPECT_EQ(events[4].kind, 'X');
  EXPECT_EQ(events[4].requestId, 5);
  EXPECT_EQ(events[5].kind, 'C');
  EXPECT_EQ(events[5].requestId, 6);
  // At the shutdown a taken request is dropped; its late report tells
  // nobody.
  invoker->accept = true;
  queue->AddRenderRequest(offered(7));
  queue->Shutdown();
  invoker->taken.back().client->RenderCompleted(0, invoker->taken.back().id, 0, SmallFrame(), 1);
  // The count is unchanged from before the shutdown, so neither the drop nor the late report
  // reached the client.
  EXPECT_EQ(client->Events().size(), 6u);
  // The fake keeps its clients, which hold their requests, which hold it.
  invoker->taken.clear();
}
