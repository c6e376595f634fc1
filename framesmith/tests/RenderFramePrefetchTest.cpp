/*
 * Checks the read-ahead calls of a render frame object against a real queue with hand-run
 * executors. Queued prefetches go through the queue at low priority with no client, while the
 * segment fetch works synchronously and returns whether it succeeded. Both kinds share remembered
 * state: the last format list and the last non-default frame rate, which must be set by a prefetch
 * with parameters before the short forms can do anything. The fixture records what was rendered
 * and which parameters the source's prefetchers were asked with.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "Tapewell/CountedObject.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/tests/RenderQueueFixture.h"

namespace {

using framesmith_test::HandExecutors;
using framesmith_test::RecordingClient;
using framesmith_test::ScriptedPrefetch;
using framesmith_test::SmallFrame;
using QV::RenderFrame;
using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

const std::vector<PixelFormat> kBGRA = {kPixelFormat_BGRA_4444_8u};
const std::vector<PixelFormat> kVUYA = {kPixelFormat_VUYA_4444_8u};

// A producer whose frames differ with time, so each time has its own key.
class TimeProducer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  std::int32_t Render(const YW::TickTimeRange&, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    frame = SmallFrame();
    return 0;
  }
  // The time is the only input, so equal times share a key and time 40 gives data1 = 41. Adding
  // one keeps time 0 from producing an all-zero GUID.
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams&) override {
    return com::GUID{static_cast<std::uint32_t>(times.first) + 1, 0, 0, {}};
  }
};

class RenderFramePrefetch : public ::testing::Test {
 protected:
  // The object gets a client and a source rectangle on purpose: the tests then prove that
  // prefetches use neither. The prefetchers hook reads the offered list at call time, so a test
  // can change it between calls.
  void SetUp() override {
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      rendered.push_back(request.setup());
      return SmallFrame();
    });
    object.SetClient(client);
    object.SetOutputRect({0, 0, 640, 360}, {1, 1});
    // Renders take this rectangle; read-ahead never does.
    object.SetSourceRect({0, 0, 320, 180}, {1, 1});
    object.SetCacheFlags(0);
    source.bounds = {0, 0, 1920, 1080};
    source.producer = QV::RenderableNodeProducerRef(new TimeProducer);
    source.prefetchers = [this](const QV::RenderParams& params,
                                std::vector<QV::RenderableNodePrefetchPtr>& out) {
      asked.push_back(params);
      out.insert(out.end(), offered.begin(), offered.end());
    };
  }
  void TearDown() override { queue->Shutdown(); }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  RenderFrame object;
  QV::RenderSource source;
  std::vector<QV::RenderableNodePrefetchPtr> offered;
  std::vector<QV::RenderParams> asked;
  std::vector<RenderFrameRequest::Setup> rendered;
};

TEST_F(RenderFramePrefetch, QueuedPrefetchesReachNobodyAndRememberFormatsAndRate) {
  // Without a remembered format list the fetch gives up before it even asks the source for
  // prefetchers.
  EXPECT_FALSE(object.PrefetchSegmentFrames(0, source)) << "nothing remembered yet";
  EXPECT_TRUE(asked.empty());

  object.PrefetchMediaWithRenderParameters(1000, kFrameRate_VideoPAL, source, kVUYA);
  // The default rate is queued as it stands but not remembered.
  object.PrefetchMediaWithRenderParameters(2000, kFrameRate_Zero, source, kBGRA);
  exec.RunAll();
  ASSERT_EQ(rendered.size(), 2u);
  // The source rectangle is the full bounds of the source, not the 320x180 set on the object, and
  // the client is empty although the object has one.
  for (const auto& setup : rendered) {
    EXPECT_EQ(setup.priority, 900u);
    EXPECT_EQ(setup.clientTag, 0);
    EXPECT_EQ(setup.sourceRect, (KWB::ParamRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(setup.client.expired());
  }
  EXPECT_EQ(rendered[1].requestId, rendered[0].requestId + 1);
  EXPECT_EQ(rendered[1].frameRate, kFrameRate_Zero);
  EXPECT_TRUE(client->Events().empty());

  // The synchronous fetch takes the last formats and the last real rate.
  asked.clear();
  // The formats come from the second call (BGRA) but the rate from the first (PAL), since the
  // second call's zero rate was not remembered.
  EXPECT_TRUE(object.PrefetchSegmentFrames(40, source));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].frameRate, kFrameRate_VideoPAL);
  EXPECT_EQ(asked[0].pixelFormat, kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(asked[0].sequenceWidth, 1920u);

  // So does PrefetchMedia, which queued nothing (and threw nothing) while no
  // format list was known.
  RenderFrame fresh;
  fresh.SetOutputRect({0, 0, 640, 360}, {1, 1});
  EXPECT_NO_THROW(fresh.PrefetchMedia(0, source));
  rendered.clear();
  object.PrefetchMedia(80, source);
  exec.RunAll();
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].frameRate, kFrameRate_VideoPAL);
  EXPECT_EQ(rendered[0].requestedFormats, kBGRA);

  // The unary plus turns each captureless lambda into a plain function pointer, giving the list
  // the single element type it needs. A negative time must be rejected by all four calls.
  for (auto call : {+[](RenderFrame&o, const QV::RenderSource&s) { o.PrefetchMedia(-1, s); },
                    +[](RenderFrame&o, const QV::RenderSource&s) {
                      o.PrefetchMediaWithRenderParameters(-1, kFrameRate_VideoPAL, s, kBGRA);
                    },
                    +[](RenderFrame&o, const QV::RenderSource&s) {
                      o.CancelPrefetchMediaWithRenderParameters(-1, kFrameRate_VideoPAL, s, kBGRA);
                    },
                    +[](RenderFrame&o, const QV::RenderSource&s) { o.PrefetchSegmentFrames(-1, s); }}) {
    EXPECT_THROW(call(object, source), std::invalid_argument);
  }
}

TEST_F(RenderFramePrefetch, CancelReachesTheQueuedPrefetchOfThatFrameOnly) {
  // One scripted prefetch serves all three requests, so its begun and ended counters add up across
  // them.
  auto slow = std::make_shared<ScriptedPrefetch>();
  offered = {slow};
  object.PrefetchMediaWithRenderParameters(1000, kFrameRate_VideoPAL, source, kBGRA);
  object.PrefetchMediaWithRenderParameters(1000, kFrameRate_VideoPAL, source, kBGRA);
  object.PrefetchMediaWithRenderParameters(5000, kFrameRate_VideoPAL, source, kBGRA);
  exec.RunAll();
  EXPECT_EQ(slow->begun, 3);
  EXPECT_TRUE(rendered.empty()) << "the reads are not done";

  // Two identical requests were queued for time 1000, and a single cancel must stop both; the one
  // for 5000 keeps reading.
  object.CancelPrefetchMediaWithRenderParameters(1000, kFrameRate_VideoPAL, source, kBGRA);
  exec.RunAll();
  EXPECT_EQ(slow->ended, 2) << "both queued prefetches of that frame stop reading";
  slow->complete = true;
  // The clock does not move in this test, so the prefetch pass has to be asked for explicitly to
  // notice that the reads are complete.
  queue->QueueImmediatePrefetchProcessingRequest();
  exec.RunAll();
  ASSERT_EQ(rendered.size(), 1u);
  EXPECT_EQ(rendered[0].time, 5000);

  // A cancel with nothing queued is quiet, and a finished prefetch has left
  // the book.
  object.CancelPrefetchMediaWithRenderParameters(5000, kFrameRate_VideoPAL, source, kBGRA);
  object.CancelPrefetchMediaWithRenderParameters(7000, kFrameRate_VideoPAL, source, kBGRA);
  exec.RunAll();
  // Still 2: the request for 5000 completed and rendered, so cancelling it afterwards finds
  // nothing to stop.
  EXPECT_EQ(slow->ended, 2);
}

TEST_F(RenderFramePrefetch, SegmentFramesFetchInOrderUntilOneCannot) {
  // This call is here only to make the object remember a format list and a rate; without them the
  // fetches below would return false for the wrong reason. Nothing is offered yet and the
  // executors are not run.
  object.PrefetchMediaWithRenderParameters(0, kFrameRate_VideoPAL, source, kBGRA);
  auto ready = std::make_shared<ScriptedPrefetch>();
  ready->complete = true;
  auto missing = std::make_shared<ScriptedPrefetch>();
  auto after = std::make_shared<ScriptedPrefetch>();
  after->complete = true;
  offered = {ready, ready};
  EXPECT_TRUE(object.PrefetchSegmentFrames(40, source));
  // The middle prefetch is not complete, so the whole fetch reports false even though the entries
  // on both sides of it are ready.
  offered = {ready, missing, after};
  EXPECT_FALSE(object.PrefetchSegmentFrames(40, source));
  // A null entry is an error rather than a failed fetch, so it throws instead of returning false.
  offered = {ready, nullptr};
  EXPECT_THROW(object.PrefetchSegmentFrames(40, source), KWB::NullInterfaceException);
  EXPECT_EQ(ready->begun + missing->begun + after->begun, 0) << "the fetch reads; nothing is begun or queued";
}

}  // namespace
