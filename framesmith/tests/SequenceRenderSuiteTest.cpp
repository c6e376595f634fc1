/*
 * Drives the sequence render suite the way a plug-in would, through its table of calls, against a
 * fake sequence, a fake renderer host and a queue whose frames come from a lambda. The suite knows
 * renderers by numeric ids, so the tests create an id, use it, release it and then check which
 * references are left. Queued work is run by hand through `exec`, so a test has to run it before
 * it looks at `seen` or at what the callback heard.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/TimelineSuiteObject.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Stackroot/MediaTypes.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "base/Clock.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/PluginFramesmith.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SequenceRenderSuite.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestSegments.h"

namespace {

using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

class SuiteSegments : public framesmith_test::TestSegments {
 protected:
  // The result is a bare `void*`, so the cast to the interface must come first: the caller will
  // take the address as exactly that interface.
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_IVideoSegments ? static_cast<JQ::IVideoSegments*>(this) : nullptr;
  }
};

// A sequence whose video is a set of segments, at NTSC.
class SuiteSequence : public stackroot_testing::Fake<JQ::ISequence> {
 public:
  // One segments object serves the sequence for its whole life, so repeated queries meet the same
  // object.
  KWB::InterfaceRef<JQ::IVideoSegments> video{new SuiteSegments};
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid& type) override {
    // Other media types get an empty reference, so the sequence offers nothing to render but
    // video.
    if (type == yulcore::utility::Guid(JQ::kMediaType_Video))
      return KWB::InterfaceRef<KWB::KWBUnknown>(video.Get());
    return {};
  }
  // A timeline renderer made without a rate of its own renders at this one; the first test finds
  // it again in `seen[0].frameRate`.
  FrameRate GetVideoFrameRate() override { return kFrameRate_VideoNTSC; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == JQ::kIID_ISequence || iid == KWB::kIID_KWBUnknown ? static_cast<JQ::ISequence*>(this)
                                                                    : nullptr;
  }
};

// A plug-in's host that makes plain renderers and counts what it takes back.
class Host : public stackroot_testing::Fake<QV::IPluginRendererHost> {
 public:
  int released = 0;
  // The host keeps its own reference to each renderer it makes. A renderer therefore outlives its
  // id until this list is cleared, which shows whether a release dropped one reference too many.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> made;
  void CreateRenderer(KWB::InterfaceRef<KWB::KWBUnknown>& renderer, FrameRate) override {
    auto object = QV::PluginFramesmithObject::Create();
    renderer = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::KWBUnknown*>(object.Get()));
    made.push_back(renderer);
  }
  // Only counts; the entry in `made` stays, so a test decides itself when the host's reference
  // goes.
  void ReleaseRenderer(KWB::InterfaceRef<KWB::KWBUnknown>) override { ++released; }

 protected:
  void* Answer(const com::GUID& iid) override {
    return iid == QV::kIID_IPluginRendererHost ? static_cast<QV::IPluginRendererHost*>(this) : nullptr;
  }
};

// Collects what the render callback is told. The context pointer is the `Heard` itself, and it is
// stored with each record so that a test can check it came back unchanged. The mutex covers
// callbacks arriving on another thread.
struct Heard {
  std::mutex mutex;
  std::vector<std::pair<void*, PluginFrameResult>> answers;
  static std::int32_t Callback(std::int32_t, void* context, std::int64_t, CPix** pix,
                               const PluginFrameResult* record) {
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->answers.emplace_back(context, *record);
    // The callback disposes of the pix it is handed. The record copied above still holds its
    // pointer, so compare that with null but do not read through it.
    if (pix) cpixDispose(pix);
    return 0;
  }
};

// Gives each test two timelines with ids, one with a sequence and one without, and a queue that
// notes every request it renders. Member order matters: `scopedClock`, `keepSequence` and `params`
// are initialised from members declared before them.
class SequenceRenderSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each rendered request leaves its setup in `seen`, so the size of `seen` is the number of
    // renders that really ran. The lambda captures the fixture, which is why TearDown shuts the
    // queue down while the members still exist.
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      seen.push_back(request.setup());
      return framesmith_test::SmallFrame();
    });
    timeline->SetSequence(KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::ISequence*>(sequence)));
    timelineID = QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(timeline.Get()));
    emptyTimelineID =
        QV::CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(emptyTimeline.Get()));
  }
  void TearDown() override {
    queue->Shutdown();
    // The id map is not part of the fixture, so ids left in it would outlive the test.
    QV::RemoveIDFromInstanceIDMap(timelineID);
    QV::RemoveIDFromInstanceIDMap(emptyTimelineID);
  }
  // A render on its own thread while this one runs the queue.
  std::int32_t RenderSync(std::uint32_t id, const SequenceRenderParams& params, PluginFrameResult& result) {
    // The call returns with its frame filled in, and that frame is made by work this thread runs.
    // Calling the suite directly would leave nobody to run it; calls that are refused up front
    // need no such help.
    return exec.RunDuring([&] { return suite.RenderSequenceFrame(id, 0, &params, 0, &result); });
  }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::vector<RenderFrameRequest::Setup> seen;
  // The raw pointer is for casts and `keepSequence` holds the reference, so use it no longer than
  // that member lives.
  SuiteSequence* sequence = new SuiteSequence;
  KWB::InterfaceRef<JQ::ISequence> keepSequence{sequence};
  KWB::InterfaceRef<QV::TimelineSuiteObject> timeline = QV::TimelineSuiteObject::Create();
  KWB::InterfaceRef<QV::TimelineSuiteObject> emptyTimeline = QV::TimelineSuiteObject::Create();
  std::int32_t timelineID = 0;
  std::int32_t emptyTimelineID = 0;
  const CvSequenceRenderSuite& suite = *QV::GetSequenceRenderSuite();
  // One entry more than the 50 the suite accepts, so a test can pass a count of 50 or 51 and still
  // point at real entries.
  std::vector<std::uint32_t> formats =
      std::vector<std::uint32_t>(51, PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u));
  SequenceRenderParams params{formats.data(), 1, 64, 36, 1, 1, 3, 0, 0, 3, 0};
};

TEST_F(SequenceRenderSuiteTest, TimelineRenderersRenderSynchronouslyAndQueuedWithTheirContext) {
  std::uint32_t id = 0;
  ASSERT_EQ(suite.CreateTimelineRenderer(timelineID, &id), 0);
  ASSERT_NE(id, 0u);
  Heard heard;
  ASSERT_EQ(suite.SetSequenceRenderCallback(id, &Heard::Callback, &heard), 0);

  // Formats at the limit render, one more is refused before anything runs;
  // an unknown quality renders at full quality.
  params.pixelFormatCount = 50;
  params.renderQuality = 9;
  // The -7 values tell fields the call writes from those it leaves alone: `clientTag` stays -7
  // while `result` becomes 0 and `holdFrames` 1.
  PluginFrameResult result{-7, -7, -7, -7, nullptr};
  ASSERT_EQ(RenderSync(id, params, result), 0);
  EXPECT_EQ(result.clientTag, -7) << "the tag is not written";
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.holdFrames, 1);
  ASSERT_NE(result.pix, nullptr);
  // After a synchronous render the caller has the pix and must dispose of it.
  cpixDispose(result.pix);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestedFormats.size(), 50u);
  EXPECT_EQ(seen[0].renderQuality, kRenderQuality_Full);
  EXPECT_EQ(seen[0].frameRate, kFrameRate_VideoNTSC);
  params.pixelFormatCount = 51;
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, &params, 0, &result), CV_SUITE_BAD_PIXEL_FORMAT);
  std::int32_t requestID = 0;
  EXPECT_EQ(suite.QueueSequenceFrameRender(id, 0, &requestID, &params, 0, 5), CV_SUITE_BAD_PIXEL_FORMAT);
  EXPECT_EQ(suite.ReservedSequenceCallB(id, 0, &params), CV_SUITE_BAD_PIXEL_FORMAT);
  // Running the queue here shows that none of the three refused calls left work behind: `seen`
  // stays at 1.
  exec.RunAll();
  EXPECT_EQ(seen.size(), 1u);

  // Queued: the callback hears the tag with the context it was given.
  params.pixelFormatCount = 1;
  // A known value is mapped, here 2 to High, unlike the 9 above, which fell back to Full.
  params.renderQuality = 2;
  ASSERT_EQ(suite.QueueSequenceFrameRender(id, 1001, &requestID, &params, 0, 42), 0);
  EXPECT_GT(requestID, 0);
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 1u);
  EXPECT_EQ(heard.answers[0].first, &heard);
  EXPECT_EQ(heard.answers[0].second.clientTag, 42);
  EXPECT_NE(heard.answers[0].second.pix, nullptr);
  EXPECT_EQ(seen.back().renderQuality, kRenderQuality_High);

  // Null records and outs are refused, never read.
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, nullptr, 0, &result), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, &params, 0, nullptr), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.QueueSequenceFrameRender(id, 0, &requestID, nullptr, 0, 1), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.GetSequenceFrameHoldCount(id, 0, nullptr), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.ReservedSequenceQuery(id, 0, nullptr), CV_SUITE_BAD_ARGUMENT);
  EXPECT_EQ(suite.CreateTimelineRenderer(timelineID, nullptr), CV_SUITE_BAD_ARGUMENT);
  // A copy, so that `params` keeps its format list for the calls that follow.
  SequenceRenderParams noFormats = params;
  noFormats.pixelFormats = nullptr;
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, &noFormats, 0, &result), CV_SUITE_BAD_ARGUMENT);
  exec.RunAll();
  // The two are the synchronous render and the queued one.
  EXPECT_EQ(seen.size(), 2u) << "nothing more was rendered";

  // Starting at 7 proves that the query writes its 0 rather than leaving the value alone.
  std::int32_t value = 7;
  EXPECT_EQ(suite.ReservedSequenceQuery(id, 0, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(suite.GetSequenceFrameHoldCount(id, 0, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(suite.ReservedSequenceCallA(id, 0), 0);
  EXPECT_EQ(suite.ReservedSequenceCallC(id), 0);

  // The release drops both references the id stood for.
  const auto named = QV::GetRefFromCallbackInstanceID(static_cast<std::int32_t>(id));
  std::weak_ptr<QV::PluginFramesmith> renderer =
      QV::QueryAs<QV::PluginFramesmithObject>(named.Get(), QV::kIID_IPluginFramesmith)->Get();
  EXPECT_EQ(suite.ReleaseTimelineRenderer(id), 0);
  EXPECT_FALSE(renderer.expired()) << "still held here";
  const_cast<KWB::InterfaceRef<KWB::KWBUnknown>&>(named) = {};
  EXPECT_TRUE(renderer.expired());
  // Releasing an id that is already gone still answers 0, while rendering with it is an error.
  EXPECT_EQ(suite.ReleaseTimelineRenderer(id), 0);
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, &params, 0, &result), CV_SUITE_EXCEPTION);
}

// Using an id that names no renderer is an error, but releasing one is not. Creating differs too:
// an unknown plug-in gives success with an id of 0, an unknown timeline a bad argument, so callers
// of CreateSequenceRenderer must check the id as well.
TEST_F(SequenceRenderSuiteTest, IdsThatNameNothing) {
  std::uint32_t id = 99;
  EXPECT_EQ(suite.CreateSequenceRenderer(123456789, &id, kFrameRate_VideoPAL.GetTicksPerFrame()), 0);
  EXPECT_EQ(id, 0u);
  PluginFrameResult result{};
  std::int32_t value = 0;
  EXPECT_EQ(suite.RenderSequenceFrame(0, 0, &params, 0, &result), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.QueueSequenceFrameRender(0, 0, &value, &params, 0, 1), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.SetSequenceRenderCallback(0, nullptr, nullptr), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.GetSequenceFrameHoldCount(0, 0, &value), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.ReservedSequenceQuery(0, 0, &value), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.ReleaseTimelineRenderer(0), 0);
  EXPECT_EQ(suite.ReleaseSequenceRenderer(123456789, 5), 0);
  // The timeline's own id is no renderer.
  EXPECT_EQ(suite.ReservedSequenceCallC(static_cast<std::uint32_t>(timelineID)), CV_SUITE_EXCEPTION);

  EXPECT_EQ(suite.CreateTimelineRenderer(123456789, &id), CV_SUITE_BAD_ARGUMENT);
  // Without a rate argument the rate has to come from the sequence, and this timeline has none.
  EXPECT_EQ(suite.CreateTimelineRenderer(emptyTimelineID, &id), CV_SUITE_BAD_ARGUMENT);
  // With a rate of its own a timeline without a sequence gives a renderer
  // that renders nothing.
  ASSERT_EQ(
      suite.CreateTimelineRendererWithFrameRate(emptyTimelineID, kFrameRate_VideoPAL.GetTicksPerFrame(), &id),
      0);
  ASSERT_NE(id, 0u);
  // The renderer exists but fails at once, so the direct call does not wait on the queue. Its id
  // still has to be released.
  EXPECT_EQ(suite.RenderSequenceFrame(id, 0, &params, 0, &result), CV_SUITE_EXCEPTION);
  EXPECT_EQ(suite.ReleaseTimelineRenderer(id), 0);
}

// A host's renderer goes back to the host; handed to the timeline release
// by mistake it keeps the host's reference (it used to lose one).
TEST_F(SequenceRenderSuiteTest, HostRenderersGoBackToTheirHost) {
  Host* host = new Host;
  KWB::InterfaceRef<QV::IPluginRendererHost> keepHost(host);
  const std::int32_t pluginID = QV::CreateUniqueCallbackInstanceID(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::KWBUnknown*>(host)));
  std::uint32_t id = 0;
  ASSERT_EQ(suite.CreateSequenceRenderer(pluginID, &id, kFrameRate_VideoPAL.GetTicksPerFrame()), 0);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(host->made.size(), 1u);
  auto object = QV::QueryAs<QV::PluginFramesmithObject>(host->made[0].Get(), QV::kIID_IPluginFramesmith);
  std::weak_ptr<QV::PluginFramesmith> renderer = object->Get();
  // Drops the query's reference, so that only the id and the host keep the renderer alive.
  object = {};
  // This takes the id away without telling the host. The renderer lives on through `made[0]`, and
  // the next release finds no id and so does not call the host.
  EXPECT_EQ(suite.ReleaseTimelineRenderer(id), 0);
  EXPECT_FALSE(renderer.expired());
  EXPECT_EQ(suite.ReleaseSequenceRenderer(pluginID, id), 0);
  EXPECT_EQ(host->released, 0) << "the id was already gone";
  // A second renderer, released the proper way, brings the count to 1. `renderer` still watches
  // the first one.
  ASSERT_EQ(suite.CreateSequenceRenderer(pluginID, &id, kFrameRate_VideoPAL.GetTicksPerFrame()), 0);
  EXPECT_EQ(suite.ReleaseSequenceRenderer(pluginID, id), 0);
  EXPECT_EQ(host->released, 1);
  EXPECT_EQ(QV::GetRefFromCallbackInstanceID(static_cast<std::int32_t>(id)).Get(), nullptr);
  // The host held the last reference to the first renderer, so clearing the list must end it.
  host->made.clear();
  EXPECT_TRUE(renderer.expired());
  // TearDown removes only the two timeline ids, so this one is removed here.
  QV::RemoveIDFromInstanceIDMap(pluginID);
}

}  // namespace
