#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/PluginSuites.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/TimelineHooks.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestSegments.h"

namespace {

using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

constexpr std::int32_t kBadArgument = CV_SUITE_BAD_ARGUMENT;
constexpr std::int32_t kFailed = CV_SUITE_EXCEPTION;

// A clip id naming a stream; nested when the stream has segments.
struct HookClip {
  framesmith_test::TestStream* stream = new framesmith_test::TestStream;
  KWB::InterfaceRef<JQ::IVideoStreamFormat> keep{stream};
  KWB::InterfaceRef<QV::VideoStreamWithSequenceFieldTypeSuiteObject> object;
  std::int32_t id = 0;
  HookClip() {
    QV::VideoStreamWithSequenceFieldTypeSuiteObject::Create(object);
    object->mStream = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IVideoStreamFormat*>(stream));
    id = QV::CreateUniqueCallbackInstanceID(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::IWeakReferenceCapable*>(object.Get())));
  }
  ~HookClip() { QV::RemoveIDFromInstanceIDMap(id); }
};

class TimelineHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(request.setup());
      auto frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u,
                                              static_cast<std::int32_t>(request.setup().outputRect.Width()),
                                              static_cast<std::int32_t>(request.setup().outputRect.Height()));
      framesmith_test::Fill(frame, {1, 2, 3, 255});
      return frame;
    });
    QV::InstallTimelineHooks();
    nested.stream->segments = KWB::InterfaceRef<JQ::IVideoSegments>(new framesmith_test::TestSegments);
  }
  void TearDown() override {
    queue->Shutdown();
    QV::SetActiveSequenceHook(nullptr);
  }
  // A hook on its own thread while this one runs the queue.
  std::int32_t Run(const std::function<std::int32_t()>& hook) { return exec.RunDuring(hook); }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::mutex mutex;
  std::vector<RenderFrameRequest::Setup> seen;
  const CvTimelineFuncs& table = *static_cast<const CvTimelineFuncs*>(QV::GetPluginSuitePtr()->timelineFuncs);
  HookClip plain, nested;
  framesmith_test::SuiteTimeline named;
  const std::int32_t rect[4] = {0, 0, 48, 20};
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
};

TEST_F(TimelineHooksTest, TheFourEntriesOfTheTable) {
  EXPECT_NE(table.renderClipVideoIntoFrame, nullptr);
  EXPECT_NE(table.renderSequenceVideo, nullptr);
  EXPECT_NE(table.getClipVideoBounds, nullptr);
  EXPECT_NE(table.renderClipVideo, nullptr);
  EXPECT_EQ(table.reserved00, nullptr);
  EXPECT_EQ(table.reserved13, nullptr);
}

TEST_F(TimelineHooksTest, ClipBoundsAndClipRenders) {
  std::int32_t bounds[4] = {9, 9, 9, 9};
  std::uint32_t num = 0, den = 0;
  plain.stream->rect = {10, 10, 730, 490};
  plain.stream->aspect = {10, 11};
  ASSERT_EQ(table.getClipVideoBounds(plain.id, bounds, &num, &den), 0);
  EXPECT_EQ(std::vector<std::int32_t>(bounds, bounds + 4), (std::vector<std::int32_t>{0, 0, 720, 480}));
  EXPECT_EQ(num, 10u);
  EXPECT_EQ(den, 11u);
  EXPECT_EQ(table.getClipVideoBounds(plain.id + 999, bounds, &num, &den), CV_SUITE_UNKNOWN_ID);
  EXPECT_EQ(table.getClipVideoBounds(plain.id, nullptr, &num, &den), kBadArgument);

  CPix** pix = nullptr;
  // A clip that shows no sequence has nothing to render: -1, not an
  // unknown id.
  EXPECT_EQ(table.renderClipVideo(0, &pix, rect, &bgra, 1, 1, 1, plain.id), kFailed);
  EXPECT_EQ(table.renderClipVideo(0, &pix, rect, &bgra, 1, 1, 1, plain.id + 999), CV_SUITE_UNKNOWN_ID);
  EXPECT_EQ(table.renderClipVideo(0, &pix, rect, &bgra, 1, 0, 1, nested.id), kBadArgument);
  EXPECT_EQ(table.renderClipVideo(0, nullptr, rect, &bgra, 1, 1, 1, nested.id), kBadArgument);
  EXPECT_EQ(table.renderClipVideo(0, &pix, rect, &bgra, 0, 1, 1, nested.id), kFailed);
  EXPECT_EQ(pix, nullptr);

  // At the media's rate the position's frame; without a rate time zero at
  // one frame a second.
  nested.stream->mediaRate = kFrameRate_VideoPAL;
  ASSERT_EQ(Run([&] { return table.renderClipVideo(7, &pix, rect, &bgra, 1, 1, 1, nested.id); }), 0);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix)->GetWidth(), 48);
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].compositeOnBlack);
  EXPECT_EQ(seen[0].renderQuality, kRenderQuality_Full);
  EXPECT_EQ(seen[0].time, 7 * kFrameRate_VideoPAL.GetTicksPerFrame());
  // (Another size, so the black frame cached by the first render does not
  // answer.)
  nested.stream->mediaRate = kFrameRate_Zero;
  const std::int32_t other[4] = {0, 0, 40, 20};
  ASSERT_EQ(Run([&] { return table.renderClipVideo(7, &pix, other, &bgra, 1, 1, 1, nested.id); }), 0);
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].time, 0);
  EXPECT_EQ(seen[1].frameRate.GetTicksPerFrame(), FrameRate(1.0).GetTicksPerFrame());
}

TEST_F(TimelineHooksTest, ClipRenderedIntoAPluginsFrame) {
  auto target = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 48, 20);
  framesmith_test::Fill(target, {0, 0, 0, 0});
  CPixHand pix = PQ::NewCPixFromVideoFrame(target);
  ASSERT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), 0);
  EXPECT_EQ(framesmith_test::Row(target, 19)[2], 3);
  EXPECT_EQ(table.renderClipVideoIntoFrame(0, pix, nullptr, 0, nested.id), kBadArgument);
  EXPECT_EQ(table.renderClipVideoIntoFrame(0, pix, rect, 0, plain.id + 999), CV_SUITE_UNKNOWN_ID);
  // A read-only frame, a disposed handle and a forged one take nothing.
  target->SetReadOnly(true);
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), kFailed);
  cpixDispose(pix);
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), kFailed);
  CPix* nothing = nullptr;
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, &nothing, rect, 0, nested.id); }), kFailed);
}

TEST_F(TimelineHooksTest, SequenceRenders) {
  CPix** pix = nullptr;
  EXPECT_EQ(table.renderSequenceVideo(0, 0, &pix, rect, &bgra, 1, 1, 1, false), kFailed);
  EXPECT_EQ(table.renderSequenceVideo(named.id, 0, &pix, rect, &bgra, 0, 1, 1, false), kFailed);
  EXPECT_EQ(table.renderSequenceVideo(named.id, 0, nullptr, rect, &bgra, 1, 1, 1, false), kBadArgument);
  EXPECT_EQ(table.renderSequenceVideo(named.id, 0, &pix, rect, &bgra, 1, 1, 0, false), kBadArgument);
  EXPECT_EQ(table.renderSequenceVideo(named.id, 0, &pix, nullptr, &bgra, 1, 1, 1, false), kBadArgument);

  // The timeline's sequence at the position's frame (positions count
  // 1001ths of a second at NTSC), composited on black.
  ASSERT_EQ(Run([&] { return table.renderSequenceVideo(named.id, 3003, &pix, rect, &bgra, 1, 1, 1, false); }),
            0);
  ASSERT_NE(pix, nullptr);
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].time, 3 * kFrameRate_VideoNTSC.GetTicksPerFrame());
  EXPECT_TRUE(seen[0].compositeOnBlack);

  // In calling context 4 there is no sequence: a fresh frame of the size
  // and first format, nothing rendered.
  named.timeline->SetCallingContext(4);
  const std::uint32_t formats[2] = {PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u), bgra};
  ASSERT_EQ(table.renderSequenceVideo(named.id, 3, &pix, rect, formats, 2, 1, 1, false), 0);
  const YW::VideoFrameRef fresh = PQ::GetVideoFrameFromCPix(pix);
  EXPECT_EQ(fresh->GetWidth(), 48);
  EXPECT_EQ(fresh->GetHeight(), 20);
  EXPECT_EQ(fresh->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  cpixDispose(pix);
  EXPECT_EQ(seen.size(), 1u);

  // An id that names no timeline: the active sequence at its own time, the
  // position unused.
  KWB::InterfaceRef<KWB::KWBUnknown> active(static_cast<JQ::ISequence*>(named.sequence.Get()));
  QV::SetActiveSequenceHook([&](KWB::InterfaceRef<KWB::KWBUnknown>* sequence, std::int64_t* time) {
    *sequence = active;
    *time = 424242;
  });
  HookClip notATimeline;
  ASSERT_EQ(
      Run([&] { return table.renderSequenceVideo(notATimeline.id, 3, &pix, rect, &bgra, 1, 1, 1, true); }),
      0);
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].time, 424242);
}

}  // namespace
