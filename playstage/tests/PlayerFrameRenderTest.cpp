/*
 * Exercises a PlayerFrameRenderer through its plug-in render calls and its scope and display
 * renders, over a sequence with no pictures, so results depend on arguments and state rather than
 * on media. The fixture starts the host and empties the frame cache and the delivery log before
 * each test, and Bind must run before the renderer accepts work. Queued renders come back on
 * another thread through a callback, which writes to globals shared under one mutex while the test
 * waits on a condition variable. The last test puts a recording function behind the render queue
 * to inspect the settings of each request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "KWBFoundation/RefCounted.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "PlayerFrameRenderer.h"
#include "PlayerHost.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace {

using playstage_test::PlayerHost;
using QV::PlayerFrameRenderer;
using namespace yulmediatypes;

// A 720 x 480 sequence without pictures: every frame is black.
class BlackSegments final : public KWB::RefCounted<JQ::IVideoSegments> {
 public:
  // Refuses every interface and clears the out pointer, so a caller that ignores the result finds
  // null and not a stale value.
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  // The scope test expects an output 720 wide, and the fixture's half rectangle is half of each
  // side, so a change of size here has to be carried into both.
  JQ::FrameRect GetBounds() override { return {0, 0, 720, 480}; }
};

// What is left of one callback after its frame has been disposed: the bounds are copied out, and
// stay at their default when no frame came.
struct Delivered {
  std::int32_t context;
  std::int32_t zero;
  bool hadFrame;
  YW::Rect bounds;
};
// Guards gDelivered, which the callback thread appends to while the test thread reads it; gArrived
// is signalled under the same lock.
std::mutex gMutex;
std::condition_variable gArrived;
std::vector<Delivered> gDelivered;

// The callback owns the frame it receives, so it measures the frame first and then disposes of it.
// The mutex is taken only for the append, after the frame work is finished.
void Deliver(std::int32_t context, std::int32_t zero, CPixHand frame) {
  Delivered d{context, zero, frame != nullptr, {}};
  if (frame != nullptr) {
    cpixGetBounds(frame, &d.bounds);
    cpixDispose(frame);
  }
  std::lock_guard<std::mutex> hold(gMutex);
  gDelivered.push_back(d);
  gArrived.notify_all();
}

class PlayerFrameRender : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    StartHost();
    // A frame cached by an earlier test could answer a request at once, and the tests that expect
    // a queued or uncached result would then fail.
    PQ::SharedVideoFrameCache::PurgeUnused();
    std::lock_guard<std::mutex> hold(gMutex);
    gDelivered.clear();
  }
  void Bind(FieldType field = kFieldType_Progressive) {
    renderer.Bind(KWB::InterfaceRef<JQ::IVideoSegments>(new BlackSegments), kFrameRate_VideoPAL, field);
  }

  PlayerFrameRenderer renderer;
  const PQ::CvPixelFormat vuya = PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u);
  const PlayRect half{0, 0, 360, 240};
};

TEST_F(PlayerFrameRender, NothingRendersBeforeTheCreationOrAfterTheClose) {
  CPixHand frame = nullptr;
  std::int32_t request = 0;
  // The first round calls a renderer that was never bound, the second one that was bound and then
  // unbound. The arguments are otherwise valid, so the state alone accounts for the refusal.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(renderer.RenderVideoFrame(0, &frame, &vuya, 1, &half, 1, 1, 4, 0, false),
              QV::kPlayRender_NotCreated);
    EXPECT_EQ(renderer.QueueAsyncVideoFrameRender(0, 1, &request, &frame, &vuya, 1, &half, 1, 1, 4, 0, false),
              QV::kPlayRender_NotCreated);
    EXPECT_EQ(renderer.FetchRenderedFrameFromCache(0, &frame, &vuya, 1, &half, 1, 1, 4),
              QV::kPlayRender_NotCreated);
    EXPECT_EQ(renderer.PrefetchMedia(0), QV::kPlayRender_NotCreated);
    Bind();
    renderer.Unbind();
  }
  EXPECT_EQ(frame, nullptr);
}

TEST_F(PlayerFrameRender, ASynchronousRenderHandsThePluginItsFrame) {
  Bind();
  CPixHand frame = nullptr;
  ASSERT_EQ(renderer.RenderVideoFrame(40 * kFrameRate_VideoPAL.GetTicksPerFrame(), &frame, &vuya, 1, &half, 1,
                                      1, 4, 0, false),
            0);
  ASSERT_NE(frame, nullptr);
  YW::Rect bounds;
  cpixGetBounds(frame, &bounds);
  EXPECT_EQ(bounds.Width(), 360);
  EXPECT_EQ(bounds.Height(), 240);
  // Black in VUYA: neutral chroma at the black level.
  const std::uint8_t* pixel = cpixGetPixels(frame) + 100 * cpixGetRowbytes(frame) + 4 * 200;
  // The sample is pixel 200 of row 100, well inside the 360 by 240 frame. Rows are stepped by the
  // frame's own row bytes because they may be padded. In VUYA order byte 0 is chroma and byte 2 is
  // luma.
  EXPECT_EQ(pixel[0], 128);
  EXPECT_EQ(pixel[2], 16);
  cpixDispose(frame);

  // Each row spoils one argument of the call that succeeded above, so the expected code can be
  // traced to that argument.
  struct Bad {
    const char* name;
    const PQ::CvPixelFormat* formats;
    std::int32_t count;
    const PlayRect* rect;
    std::int32_t numerator, quality;
    bool nullOut;
    std::int32_t expected;
  };
  const PQ::CvPixelFormat unknown = 0x12345678;
  // Left and right are both 10, so the width is zero although the height is 10.
  const PlayRect empty{10, 10, 10, 20};
  for (const Bad& b :
       {Bad{"zero aspect", &vuya, 1, &half, 0, 4, false, QV::kPlayRender_BadArgument},
        Bad{"no out", &vuya, 1, &half, 1, 4, true, QV::kPlayRender_BadArgument},
        Bad{"unknown format", &unknown, 1, &half, 1, 4, false, QV::kPlayRender_BadFormats},
        Bad{"no formats", &vuya, 0, &half, 1, 4, false, QV::kPlayRender_BadArgument},
        Bad{"empty rectangle", &vuya, 1, &empty, 1, 4, false, QV::kPlayRender_BadArgument},
        Bad{"quality out of range", &vuya, 1, &half, 1, 9, false, QV::kPlayRender_BadArgument}}) {
    SCOPED_TRACE(b.name);
    CPixHand out = nullptr;
    EXPECT_EQ(renderer.RenderVideoFrame(0, b.nullOut ? nullptr : &out, b.formats, b.count, b.rect,
                                        b.numerator, 1, b.quality, 0, false),
              b.expected);
    // A refused call must leave the caller's handle untouched, so there is nothing to dispose of.
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(PlayerFrameRender, QueuedRendersReachTheCallbackWithTheirContextAndThenTheCache) {
  Bind(kFieldType_UpperFirst);
  CPixHand frame = nullptr;
  std::int32_t request = 0;
  EXPECT_EQ(renderer.QueueAsyncVideoFrameRender(0, 77, &request, &frame, &vuya, 1, &half, 1, 1, 4, 0, true),
            QV::kPlayRender_NoCallback);
  // Shows that the refused request above rendered nothing into the cache, and that the cache
  // started without this frame.
  EXPECT_EQ(renderer.FetchRenderedFrameFromCache(0, &frame, &vuya, 1, &half, 1, 1, 4),
            QV::kPlayRender_NotCached);
  EXPECT_EQ(frame, nullptr);

  renderer.SetAsyncRenderCallback(&Deliver);
  ASSERT_EQ(renderer.QueueAsyncVideoFrameRender(0, 77, &request, &frame, &vuya, 1, &half, 1, 1, 4,
                                                PM_RENDER_SETTING_CACHED, true),
            QV::kPlayRender_Queued);
  EXPECT_GE(request, 2);
  {
    std::unique_lock<std::mutex> hold(gMutex);
    // The predicate covers a delivery that came before the wait began as well as spurious
    // wake-ups. Waiting releases the mutex, without which Deliver could not append. The limit
    // turns a lost callback into a failure instead of a hang.
    ASSERT_TRUE(gArrived.wait_for(hold, std::chrono::seconds(10), [] { return !gDelivered.empty(); }));
    EXPECT_EQ(gDelivered[0].context, 77);
    EXPECT_EQ(gDelivered[0].zero, 0);
    EXPECT_TRUE(gDelivered[0].hadFrame);
    EXPECT_EQ(gDelivered[0].bounds.Width(), 360);
  }
  // Now cached: the frame answers at once, and the cache look-up finds it
  // in the player's own field order.
  ASSERT_EQ(renderer.QueueAsyncVideoFrameRender(0, 78, &request, &frame, &vuya, 1, &half, 1, 1, 4,
                                                PM_RENDER_SETTING_CACHED, true),
            0);
  // An immediate answer passes the frame to the caller, who must dispose of it just as the
  // callback does with a queued one.
  cpixDispose(frame);
  // A render the plug-in asks to be made afresh does not look in the cache.
  ASSERT_EQ(renderer.QueueAsyncVideoFrameRender(0, 79, &request, &frame, &vuya, 1, &half, 1, 1, 4, 0, true),
            QV::kPlayRender_Queued);
  // The old handle has already been disposed of. Clearing it means a non-null value after the
  // fetch can only come from the fetch.
  frame = nullptr;
  ASSERT_EQ(renderer.FetchRenderedFrameFromCache(0, &frame, &vuya, 1, &half, 1, 1, 4), 0);
  ASSERT_NE(frame, nullptr);
  cpixDispose(frame);
  // The render for context 79 may be pending or finished by now, so both cancels have to return 0
  // either way, the second even after everything was cancelled.
  EXPECT_EQ(renderer.CancelAllOutstandingAsyncRequests(), 0);
  EXPECT_EQ(renderer.CancelOneOutstandingAsyncRequest(request), 0);
  EXPECT_EQ(renderer.PrefetchMediaWithRenderParameters(0, &vuya, 1, &half, 1, 1, 4, true), 0);
  EXPECT_EQ(renderer.CancelPrefetchMediaWithRenderParameters(0, &vuya, 1, &half, 1, 1, 4, true), 0);
  EXPECT_EQ(renderer.PrefetchMedia(0), 0);
}

// A plug-in that queues its next frame from the callback of the last one,
// on the render service's thread.
PlayerFrameRenderer* gRequeueFrom = nullptr;
// Only context 1 queues again, so the nested call with context 2 goes straight to Deliver and the
// chain ends. The format and size differ from the first request's, which makes it a separate
// render. gMutex must not be held around the queue call: the nested delivery locks it too, and it
// is not recursive.
void Requeue(std::int32_t context, std::int32_t zero, CPixHand frame) {
  if (context == 1) {
    const PQ::CvPixelFormat bgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
    const PlayRect other{0, 0, 200, 100};
    CPixHand at = nullptr;
    std::int32_t request = 0;
    gRequeueFrom->QueueAsyncVideoFrameRender(0, 2, &request, &at, &bgra, 1, &other, 1, 1, 4, 0, false);
    // The queue call may answer at once with a frame instead of queueing, and that frame would
    // leak if it were not released here.
    if (at != nullptr) cpixDispose(at);
  }
  Deliver(context, zero, frame);
}

TEST_F(PlayerFrameRender, APluginMayQueueItsNextFrameFromTheCallback) {
  Bind();
  // Set before anything is queued, because the callback reads it from another thread.
  gRequeueFrom = &renderer;
  renderer.SetAsyncRenderCallback(&Requeue);
  CPixHand frame = nullptr;
  std::int32_t request = 0;
  ASSERT_EQ(renderer.QueueAsyncVideoFrameRender(0, 1, &request, &frame, &vuya, 1, &half, 1, 1, 4, 0, false),
            QV::kPlayRender_Queued);
  std::unique_lock<std::mutex> hold(gMutex);
  // Waits for both deliveries, since the order of the two entries is what the test checks.
  ASSERT_TRUE(gArrived.wait_for(hold, std::chrono::seconds(10), [] { return gDelivered.size() == 2; }));
  EXPECT_EQ(gDelivered[0].context, 2) << "the nested render is delivered within the first callback";
  EXPECT_EQ(gDelivered[1].context, 1);
}

std::atomic<int> gStressAnswers{0};
// Counts after disposing, so once the total is reached the frames have been released too. An
// answer without a frame counts as well, which lets cancelled requests balance.
void CountAnswer(std::int32_t, std::int32_t, CPixHand frame) {
  if (frame != nullptr) cpixDispose(frame);
  ++gStressAnswers;
}

TEST_F(PlayerFrameRender, EightThreadsRenderQueueAndCancelAndEveryQueuedRenderIsAnsweredOnce) {
  Bind(kFieldType_LowerFirst);
  renderer.SetAsyncRenderCallback(&CountAnswer);
  gStressAnswers = 0;
  std::atomic<int> queued{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied because the loop goes on changing it; everything else is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Widths run from 16 to 64 and heights from 16 to 32: thread 3 at step 10 asks for 64 by
        // 16. Threads 0 and 7 get equal rectangles at every step, so identical requests compete.
        const PlayRect rect{0, 0, 16 + 8 * ((t + i) % 7), 16 + 4 * (i % 5)};
        CPixHand frame = nullptr;
        std::int32_t request = 0;
        std::int32_t result = 0;
        switch (i % 4) {
          case 0:
            result = renderer.RenderVideoFrame(i * 1000, &frame, &vuya, 1, &rect, 1, 1, i % 5, 0, i % 2 == 0);
            break;
          case 1:
            result = renderer.QueueAsyncVideoFrameRender(i * 1000, t * 1000 + i, &request, &frame, &vuya, 1,
                                                         &rect, 1, 1, i % 5, 0, true);
            // Only a queued result promises a callback; an immediate answer returns its frame here
            // and must not be counted.
            if (result == QV::kPlayRender_Queued) ++queued;
            // Within this case it applies at steps 9, 21, 33, 45 and 57. The result is ignored, as
            // the request may already have been answered.
            if (i % 3 == 0) renderer.CancelOneOutstandingAsyncRequest(request);
            break;
          case 2:
            result = renderer.FetchRenderedFrameFromCache(i * 1000, &frame, &vuya, 1, &rect, 1, 1, i % 5);
            // A miss is a normal outcome, since it depends on what the other threads have rendered
            // so far.
            if (result == QV::kPlayRender_NotCached) result = 0;
            break;
          default:
            result =
                renderer.PrefetchMediaWithRenderParameters(i * 1000, &vuya, 1, &rect, 1, 1, i % 5, false);
            break;
        }
        if (result < 0) ++failures;
        if (frame != nullptr) cpixDispose(frame);
      }
    });
  }
  // After the joins the queued count is final, so the wait below compares against a fixed number.
  for (std::thread& thread : threads) thread.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gStressAnswers.load() < queued.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(gStressAnswers.load(), queued.load());
  renderer.Unbind();
  // Compared again after the unbind, to catch an extra answer delivered while the renderer was
  // being torn down.
  EXPECT_EQ(gStressAnswers.load(), queued.load()) << "no queued render is answered twice";
}

// The settings the host's own renders go to the render library with, as a
// render queue that writes down each request sees them: the scope's frame
// with every render flag, the field of the displayed time and the
// compositing its display type asks for; the display callback's laid on
// black; and the plug-in's renders after either with the setting it names.
TEST_F(PlayerFrameRender, TheHostsOwnRendersAskForTheScopesAndTheDisplaysSettings) {
  // The host's running queue is shut down before another is created with the recording function.
  // The mutex and the list are declared ahead of the new queue because that function refers to
  // them for as long as the queue works.
  QV::RenderFrameQueue::Current()->Shutdown();
  std::mutex lock;
  std::vector<QV::RenderFrameRequest::Setup> seen;
  auto queue = QV::RenderFrameQueue::Create(
      {yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1),
       yulcore::threads::CreateCPUBoundExecutor(), yulcore::threads::CreateCPUBoundExecutor()},
      [&](QV::RenderFrameRequest& request) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(request.setup());
        YW::VideoFrameRef frame;
        // The frame has the requested size so the render can complete; its pixels are not filled,
        // as only the settings are examined.
        PQ::CreateVideoFrame(
            frame, kPixelFormat_BGRA_4444_8u, static_cast<std::int32_t>(request.setup().outputRect.Width()),
            static_cast<std::int32_t>(request.setup().outputRect.Height()), kPixelAspectRatio_Square);
        return frame;
      });
  // Returns a copy taken under the lock. With nothing recorded it yields a default setup, because
  // back() on an empty vector is undefined.
  const auto last = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return seen.empty() ? QV::RenderFrameRequest::Setup{} : seen.back();
  };
  Bind();
  const std::int64_t frameTicks = kFrameRate_VideoPAL.GetTicksPerFrame();
  YW::VideoFrameRef frame;
  // Display type 6 renders the scope uncomposited from the first cutlist,
  // the others composited from the second.
  for (const bool composite : {true, false}) {
    SCOPED_TRACE(composite);
    ASSERT_TRUE(
        renderer.RenderForScope(3 * frameTicks, {kPixelFormat_BGRA_4444_8u}, composite, !composite, frame));
    const QV::RenderFrameRequest::Setup scope = last();
    EXPECT_EQ(scope.cutlistSelector, composite ? 3 : 0);
    EXPECT_EQ(scope.renderFlags, 0xFFFFFFFFu);
    EXPECT_TRUE(scope.deinterlace);
    EXPECT_EQ(scope.fieldType, 0u);
    EXPECT_EQ(scope.compositeOnBlack, composite);
    EXPECT_EQ(scope.renderQuality, static_cast<RenderQuality>(3));
    EXPECT_EQ(scope.outputRect.Width(), 720);
  }

  // Follows directly on the pass that used the first cutlist, so a selector of 3 here proves that
  // the choice was not carried over.
  ASSERT_TRUE(renderer.RenderForDisplay(4 * frameTicks, {0, 0, 360, 240}, kPixelAspectRatio_Square,
                                        static_cast<RenderQuality>(4), 0, frame));
  const QV::RenderFrameRequest::Setup display = last();
  EXPECT_EQ(display.renderFlags, 10u);
  EXPECT_EQ(display.cutlistSelector, 3) << "the scope's first cutlist does not stay";
  EXPECT_TRUE(display.compositeOnBlack);

  // The plug-in's renders take its own setting, whatever the host's renders
  // left on the render object.
  for (const std::int32_t setting : {PM_RENDER_SETTING_CACHED, 0}) {
    SCOPED_TRACE(setting);
    // Leaves selector 0 and all flags behind on purpose, so that the plug-in render has something
    // to override.
    ASSERT_TRUE(renderer.RenderForScope(5 * frameTicks, {kPixelFormat_BGRA_4444_8u}, false, true, frame));
    CPixHand handed = nullptr;
    // Adding the setting to the frame number gives each pass its own time: setting 0 renders frame
    // 6. A frame cached by the other pass therefore cannot answer in place of a new request, and
    // the time check below tells this request from the scope's at frame 5.
    ASSERT_EQ(renderer.RenderVideoFrame((6 + setting) * frameTicks, &handed, &vuya, 1, &half, 1, 1, 4,
                                        setting, false),
              0);
    cpixDispose(handed);
    const QV::RenderFrameRequest::Setup plugIn = last();
    EXPECT_EQ(plugIn.time, (6 + setting) * frameTicks);
    EXPECT_EQ(plugIn.renderFlags, static_cast<std::uint32_t>(setting));
    EXPECT_TRUE(plugIn.compositeOnBlack);
    EXPECT_EQ(plugIn.cutlistSelector, 3);
  }
  // Stops the queue while the mutex and the list its function writes to still exist.
  queue->Shutdown();
}

}  // namespace
