/*
 * Calls the timeline entries of the plug-in suite table as a plug-in would, with ids, SDK pixel
 * formats and CPix handles. The fixture's queue callback paints one fixed colour and records each
 * request's setup, render params and producer hash, so the tests mostly check what was asked of
 * the renderer rather than pixels. A hook that renders waits for the queue, which this thread has
 * to run, so such calls go through Run; those that return before queueing can be made directly.
 * Rendered frames may be cached between calls, so a test changes position or size when it needs a
 * new request.
 */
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
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/TimelineHooks.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/tests/PatternTracks.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"
#include "framesmith/tests/TestSegments.h"

namespace {

using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// The tests expect kBadArgument for null pointers and for a zero in either number after the format
// count. kFailed covers calls with nothing to render or nowhere to put it: an empty format list, a
// clip without a sequence, a frame that cannot be written.
constexpr std::int32_t kBadArgument = CV_SUITE_BAD_ARGUMENT;
constexpr std::int32_t kFailed = CV_SUITE_EXCEPTION;

// A clip id naming a stream; nested when the stream has segments.
struct HookClip {
  // Raw access for tests that change the stream's fields; keep holds the reference.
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
  // Takes the id out of the map so that it does not outlast the test. A copy of a HookClip would
  // remove the same id a second time, so use it in place.
  ~HookClip() { QV::RemoveIDFromInstanceIDMap(id); }
};

class TimelineHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs once for each request that reaches the renderer. A frame answered from a cache does not
    // come through here, so the size of seen counts real renders.
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      std::lock_guard<std::mutex> lock(mutex);
      seen.push_back(request.setup());
      params.push_back(request.MakeRenderParams());
      // A request without a producer still records a default GUID, so that one index means the
      // same request in seen, params and hashes.
      hashes.push_back(request.setup().producer
                           ? request.setup().producer->GetFrameHash(request.nodeTimes(), params.back())
                           : com::GUID{});
      // The frame takes the size of the output rect but is BGRA whatever format was asked for.
      auto frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u,
                                              static_cast<std::int32_t>(request.setup().outputRect.Width()),
                                              static_cast<std::int32_t>(request.setup().outputRect.Height()));
      framesmith_test::Fill(frame, {1, 2, 3, 255});
      return frame;
    });
    QV::InstallTimelineHooks();
    // With segments the nested clip shows a sequence and can be rendered; plain keeps none, for
    // the refusals.
    nested.stream->segments = KWB::InterfaceRef<JQ::IVideoSegments>(new framesmith_test::TestSegments);
  }
  void TearDown() override {
    // The queue's callback captures this and writes to the fixture's vectors, so the queue is
    // stopped while they still exist.
    queue->Shutdown();
    // The hook is global, and one test installs a lambda that captures its locals by reference, so
    // it must be gone before the next test.
    QV::SetActiveSequenceHook(nullptr);
  }
  // A hook on its own thread while this one runs the queue.
  std::int32_t Run(const std::function<std::int32_t()>& hook) { return exec.RunDuring(hook); }

  // Declared above the ScopedClock that refers to it, so it is destroyed after it. The same order
  // keeps exec alive longer than the fixture's hold on the queue.
  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::mutex mutex;
  std::vector<RenderFrameRequest::Setup> seen;
  std::vector<QV::RenderParams> params;
  // The frame hash of each request's producer.
  std::vector<com::GUID> hashes;
  // Bound when the fixture is constructed, before SetUp installs the hooks, so it relies on the
  // suite's timelineFuncs pointer staying the same.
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
  // Filled with nines so that a call which wrote nothing would show.
  std::int32_t bounds[4] = {9, 9, 9, 9};
  std::uint32_t num = 0, den = 0;
  // The rect is moved off the origin to show that only its size is reported: 10, 10, 730, 490
  // comes back as 0, 0, 720, 480.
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
  // None of the refusals above may have touched the caller's handle.
  EXPECT_EQ(pix, nullptr);

  // At the media's rate the position's frame; without a rate time zero at
  // one frame a second.
  nested.stream->mediaRate = kFrameRate_VideoPAL;
  ASSERT_EQ(Run([&] { return table.renderClipVideo(7, &pix, rect, &bgra, 1, 1, 1, nested.id); }), 0);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix)->GetWidth(), 48);
  // The handle belongs to the caller, who disposes of it after each successful render.
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].compositeOnBlack);
  EXPECT_EQ(seen[0].renderQuality, kRenderQuality_Full);
  // Position 7 at 25 frames a second is 7/25 s, or 0.28 s.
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
  // Zeroed so that the painted colour can be told from what was there before.
  framesmith_test::Fill(target, {0, 0, 0, 0});
  CPixHand pix = PQ::NewCPixFromVideoFrame(target);
  ASSERT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), 0);
  // Byte 2 of the last row holds the 3 the queue's callback paints, so the copy reached the bottom
  // of the frame. The check reads target itself, since the handle wraps that frame.
  EXPECT_EQ(framesmith_test::Row(target, 19)[2], 3);
  EXPECT_EQ(table.renderClipVideoIntoFrame(0, pix, nullptr, 0, nested.id), kBadArgument);
  EXPECT_EQ(table.renderClipVideoIntoFrame(0, pix, rect, 0, plain.id + 999), CV_SUITE_UNKNOWN_ID);
  // A read-only frame, a disposed handle and a forged one take nothing.
  target->SetReadOnly(true);
  // Run is used for these refusals too, so the test would not hang if a hook rendered first and
  // only then found that it could not write.
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), kFailed);
  cpixDispose(pix);
  // The old handle value is passed again on purpose after its disposal; the hook has to refuse it.
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, pix, rect, 0, nested.id); }), kFailed);
  // A handle made here rather than by PQ, pointing at a null CPix.
  CPix* nothing = nullptr;
  EXPECT_EQ(Run([&] { return table.renderClipVideoIntoFrame(0, &nothing, rect, 0, nested.id); }), kFailed);
}

TEST_F(TimelineHooksTest, SequenceRenders) {
  CPix** pix = nullptr;
  // Id 0 names no timeline and no active-sequence hook is set yet, so there is no sequence to fall
  // back on.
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
  // At 1001 units a frame, position 3003 is frame 3.
  EXPECT_EQ(seen[0].time, 3 * kFrameRate_VideoNTSC.GetTicksPerFrame());
  // Unlike a clip render, for which the test above expects false.
  EXPECT_TRUE(seen[0].compositeOnBlack);

  // In calling context 4 there is no sequence: a fresh frame of the size
  // and first format, nothing rendered.
  named.timeline->SetCallingContext(4);
  // VUYA comes first because the queue's callback paints BGRA: the format of the result shows that
  // it was not rendered.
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
  // The time differs from that of position 3, so finding it in the request proves it came from
  // this hook.
  QV::SetActiveSequenceHook([&](KWB::InterfaceRef<KWB::KWBUnknown>* sequence, std::int64_t* time) {
    *sequence = active;
    *time = 424242;
  });
  // Its id is in the map but belongs to a clip, which is not the same case as an id the map does
  // not know.
  HookClip notATimeline;
  ASSERT_EQ(
      Run([&] { return table.renderSequenceVideo(notATimeline.id, 3, &pix, rect, &bgra, 1, 1, 1, true); }),
      0);
  cpixDispose(pix);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].time, 424242);
}

// An uncached render of a timeline reads its first cutlist (a cached one
// what the sequence shows, the second); an importer on a track of the
// sequence (calling context 7) sees the tracks below its own.
TEST_F(TimelineHooksTest, UncachedRendersReadTheFirstCutlistAndImportersSeeTheTracksBelowTheirs) {
  const TickTime frame = framesmith_test::kPatternFrame;
  KWB::InterfaceRef<QV::RenderableNodeCompositorImpl> composite;
  // Three tracks with indices 0 to 2, so that a limit on the track index changes what the
  // composite contains and with it the hash.
  QV::RenderableNodeCompositorImpl::Create(composite);
  for (std::uint32_t track = 0; track < 3; ++track)
    composite->AddTrackInput(0, YW::RenderableNodeRef(new framesmith_test::PatternTrack(track)), track);
  composite->Finalize();
  framesmith_test::TimelineVideo& video = *named.sequence->video;
  video.lists[0] = framesmith_test::MakeCutlist(
      std::vector<framesmith_test::Seg>{{0, 100 * frame, 0, YW::RenderableNodeRef(composite.Get())}});
  // A different picture from list 0, so a request's hash tells which list it read.
  video.lists[1] = video.lists[2] = framesmith_test::MakeCutlist(std::vector<framesmith_test::Seg>{
      {0, 100 * frame, 0, YW::RenderableNodeRef(new framesmith_test::PatternTrack(7))}});
  // Renders one position, expects success and returns the frame. A formats array must hold two
  // entries, since the count passed with it is fixed at 2.
  const auto render = [&](std::int32_t position, bool uncached, const std::uint32_t* formats = nullptr) {
    CPix** pix = nullptr;
    const std::uint32_t* list = formats ? formats : &bgra;
    const std::int32_t result = Run([&] {
      return table.renderSequenceVideo(named.id, position, &pix, rect, list, formats ? 2 : 1, 1, 1, uncached);
    });
    // The frame reference is taken before the handle is disposed of, so the caller can still look
    // at the picture.
    YW::VideoFrameRef got = pix ? PQ::GetVideoFrameFromCPix(pix) : YW::VideoFrameRef();
    if (pix) cpixDispose(pix);
    EXPECT_EQ(result, 0);
    return got;
  };

  // Each render in this test moves on by 1001, one frame, so that none is answered from a frame
  // made earlier.
  render(0, false);
  render(1001, true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].renderFlags, 10u);
  // The expected hash is computed with the params recorded for the same request, so only the
  // choice of cutlist can make the two differ.
  EXPECT_EQ(hashes[0], QV::NodeFrameHash(video.lists[1], params[0]));
  EXPECT_EQ(seen[1].renderFlags, 0u);
  EXPECT_EQ(hashes[1], QV::NodeFrameHash(video.lists[0], params[1]));
  // Gives the check before it its meaning: under the same params the two lists do hash
  // differently.
  EXPECT_NE(hashes[1], QV::NodeFrameHash(video.lists[1], params[1]));
  EXPECT_EQ(params[1].maxTrackIndex, 0xFFFFFFFFu);

  // On track 2 of a sequence with tracks: tracks 0 and 1, and the frame is
  // known by those two.
  video.tracks = true;
  named.timeline->SetCallingContext(7);
  named.timeline->SetImporterTrackIndex(2);
  render(2002, true);
  ASSERT_EQ(seen.size(), 3u);
  // The limit is inclusive: an importer on track 2 gives 2 - 1 = 1.
  EXPECT_EQ(params[2].maxTrackIndex, 1u);
  EXPECT_EQ(hashes[2], QV::NodeFrameHash(video.lists[0], params[2]));
  // The same params with the limit lifted must hash differently, or a frame cached without the
  // upper tracks could be handed out as the full picture.
  QV::RenderParams everyTrack = params[2];
  everyTrack.maxTrackIndex = 0xFFFFFFFFu;
  EXPECT_NE(hashes[2], QV::NodeFrameHash(video.lists[0], everyTrack));
  // The render must leave the timeline's calling context as it was set.
  EXPECT_EQ(named.timeline->GetCallingContext(), 7);

  // On the lowest track nothing lies below: a fresh frame of the first
  // format, nothing rendered.
  named.timeline->SetImporterTrackIndex(0);
  const std::uint32_t formats[2] = {PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u), bgra};
  const YW::VideoFrameRef fresh = render(3003, true, formats);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  EXPECT_EQ(fresh->GetWidth(), 48);
  EXPECT_EQ(seen.size(), 3u);

  // A sequence without tracks, or another calling context, leaves every
  // track in.
  named.timeline->SetImporterTrackIndex(2);
  // The two conditions are lifted one at a time: first no tracks in context 7, then tracks in
  // context 0. Either alone must be enough to remove the limit.
  video.tracks = false;
  render(4004, true);
  named.timeline->SetCallingContext(0);
  video.tracks = true;
  render(5005, true);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(params[3].maxTrackIndex, 0xFFFFFFFFu);
  EXPECT_EQ(params[4].maxTrackIndex, 0xFFFFFFFFu);
}

}  // namespace
