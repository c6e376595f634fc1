/*
 * Runs a PluginFramesmith against a render queue whose work is driven by hand, and checks what its
 * caller gets back: result codes, request ids, hold counts, callback records and frames. In the
 * fixture the queue's render function notes each request's setup and answers with a plain frame of
 * a chosen alpha or a chosen error, so a test sets those up by time, queues requests, runs the
 * executors and then takes the answers Heard has gathered. Hold counts come from fake cutlists
 * that know still ranges and are compared with a Python model. The last two tests build their own
 * queue, one on worker threads and one with the queue's own rendering, to cover races and cached
 * frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CVM/CVM.h"
#include "Pictline/CPix.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "base/Clock.h"
#include "framesmith/Inc/PluginFramesmith.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestFrames.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace {

using framesmith_test::HandExecutors;
using QV::PluginFramesmith;
using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// Requests take the address of this list, so it lives at namespace scope and outlasts them.
const std::vector<PixelFormat> kBGRA = {kPixelFormat_BGRA_4444_8u};

// A cutlist that only knows its still ranges (half-open [first, second)).
class StillCutlist
    : public stackroot_testing::Fake<YW::IRenderableCutlist, YW::IRenderableExtendedStillInfo> {
 public:
  // Lookups take the first span that contains a time, so overlapping spans would make the result
  // depend on their order.
  explicit StillCutlist(std::vector<YW::TickTimeRange> spans) : spans_(std::move(spans)) {}
  std::uint32_t GetSegmentCount() const override { return 0; }
  com::GUID GetHash() const override { return {}; }
  std::int32_t GetSegment(std::uint32_t, TickTime&, TickTime&, TickTime&, com::GUID&) const override {
    return -1;
  }
  std::int32_t GetNode(const com::GUID&, YW::RenderableNodeRef&) const override { return -1; }
  // Reports success but leaves both outputs as the caller set them, unlike the segment lookups,
  // which report -1.
  std::int32_t GetNodeAtTime(const YW::TickTimeRange&, YW::RenderableNodeRef&,
                             YW::TickTimeRange&) const override {
    return 0;
  }
  std::int32_t GetSegmentAtTime(TickTime, std::uint32_t&, TickTime&, TickTime&, TickTime&,
                                com::GUID&) const override {
    return -1;
  }
  // The end of a span is outside it: with a span {100, 400}, time 399 gives that span and time 400
  // gives {400, 400}. A span of length zero matches no time.
  std::int32_t GetStillRangeAt(TickTime time, YW::TickTimeRange& range) const override {
    for (const auto& span : spans_) {
      if (span.first <= time && time < span.second) {
        range = span;
        return 0;
      }
    }
    // An empty range at the asked time stands for "not still"; the call itself still succeeds.
    range = {time, time};
    return 0;
  }
  void GetStillRanges(TickTime, TickTime, std::vector<YW::TickTimeRange>&) const override {}
  void GetCutlist(YW::RenderableCutlistRef& cutlist) override { cutlist = YW::RenderableCutlistRef(this); }

 protected:
  // Each interface is a separate base with its own address, and the caller gets a bare void
  // pointer, so the cast to the exact interface has to happen here.
  void* Answer(const com::GUID& iid) override {
    if (iid == YW::kIID_IRenderableExtendedStillInfo)
      return static_cast<YW::IRenderableExtendedStillInfo*>(this);
    if (iid == KWB::kIID_KWBUnknown) return static_cast<YW::IRenderableCutlist*>(this);
    return nullptr;
  }

 private:
  std::vector<YW::TickTimeRange> spans_;
};

// Segments whose two cutlists (edited, second) carry still ranges.
class StillSegments : public stackroot_testing::Fake<JQ::IVideoSegments, YW::IRenderableCutlistProvider> {
 public:
  // Tests assign these directly. Left empty, as in most tests here, they give the renderer no
  // still information and the hold count is 1.
  YW::RenderableCutlistRef first, second;
  JQ::FrameRect GetBounds() override { return {0, 0, 64, 36}; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return first; }
  // The flag is ignored: both cutlist getters hand out the stored reference, even an empty one,
  // and report success.
  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = first;
    return 0;
  }
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) override {
    cutlist = second;
    return 0;
  }

 protected:
  void* Answer(const com::GUID& iid) override {
    if (iid == YW::kIID_IRenderableCutlistProvider) return static_cast<YW::IRenderableCutlistProvider*>(this);
    // The base identity goes through IVideoSegments, because the class has two interface bases and
    // a plain conversion to the common root would have to pick one of them.
    if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown) {
      return static_cast<JQ::IVideoSegments*>(this);
    }
    return nullptr;
  }
};

// What the callback heard.
struct Heard {
  // Guards the answers, since in the threaded test callbacks arrive on pool threads while other
  // threads are still rendering.
  std::mutex mutex;
  struct Answer {
    void* context;
    TickTime time;
    bool hadPix;
    PluginFrameResult record;
  };
  std::vector<Answer> answers;
  // Static, so it can be passed as a plain function pointer; the Heard object comes back through
  // the context pointer given to SetCompletionCallback.
  static std::int32_t Callback(std::int32_t zero, void* context, std::int64_t ticks, CPixHand pix,
                               const PluginFrameResult* record) {
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(record->pix, pix);
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard<std::mutex> lock(heard->mutex);
    // The record is copied with its pix handle, which is disposed just below. Tests must therefore
    // look at hadPix and never use record.pix.
    heard->answers.push_back({context, ticks, pix != nullptr, *record});
    // The receiver owns the handle.
    if (pix) cpixDispose(pix);
    return 0;
  }
  // Empties the list as it returns it, so each call yields just the answers since the previous
  // one. That is how tests tell the answers of successive steps apart.
  std::vector<Answer> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(answers, {});
  }
};

// A frame whose every pixel has this alpha.
YW::VideoFrameRef AlphaFrame(std::uint8_t alpha) {
  // The frame is 4 by 4 whatever size was requested; the tests look at its alpha and presence, not
  // at its dimensions.
  YW::VideoFrameRef frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 4, 4);
  const std::uint8_t pixel[4] = {200, 100, 50, alpha};
  framesmith_test::Fill(frame, pixel);
  // Straight alpha means the colour bytes are not multiplied by alpha, so the same colour can be
  // used with any alpha value.
  frame->SetAlphaChannel(kAlphaChannel_Straight);
  return frame;
}

class PluginFramesmithTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The renderer is not handed this queue, yet its requests arrive here, so the queue has to
    // exist before a test asks for the first frame.
    queue = RenderFrameQueue::Create(exec.Get(), [this](RenderFrameRequest& request) {
      const auto& setup = request.setup();
      {
        // The lock covers the list only. The failAt and alphaOf maps are read without it, so a
        // test may change them only while no render is running.
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(setup);
      }
      // The setup is already noted at this point, so failed requests count in seen too. A time
      // listed in both maps fails, because the error is checked before the alpha.
      if (failAt.count(setup.time)) throw QV::RenderRequestException(failAt.at(setup.time));
      return AlphaFrame(alphaOf.count(setup.time) ? alphaOf.at(setup.time) : 255);
    });
    // The empty last argument means no listener for rendered frames; a test that wants one calls
    // SetVideoSegments again.
    renderer->SetVideoSegments(KWB::InterfaceRef<JQ::IVideoSegments>(segments), kFrameRate_VideoPAL, {});
    renderer->SetCompletionCallback(&Heard::Callback, &heard);
  }
  // The render function captures the fixture, so the queue is shut down while the fixture's
  // members still exist.
  void TearDown() override { queue->Shutdown(); }

  // Queues a request and returns at once; nothing renders until the test runs the executors. The
  // tag comes back in the answer as clientTag, which is how tests match answers to requests.
  std::int32_t Async(TickTime time, std::int32_t tag, bool onBlack, std::int32_t* id = nullptr) {
    // A value no request id takes, so a caller can see whether the id was written.
    std::int32_t requestId = -5;
    const std::int32_t result =
        renderer->RenderVideoFrameAsync(time, tag, &requestId, &kBGRA, 64, 36, kPixelAspectRatio_Square,
                                        kRenderQuality_Full, kFieldType_Progressive, false, 0, onBlack, 0);
    if (id) *id = requestId;
    return result;
  }

  // A synchronous render on a thread of its own while this one runs the
  // queue's executors.
  std::int32_t Sync(PluginFramesmith& object, TickTime time, bool onBlack, YW::VideoFrameRef& frame,
                    std::int32_t& hold, bool directSource = false) {
    // The synchronous call waits for its frame, and the frame is made only when the executors run,
    // so one thread cannot do both.
    return exec.RunDuring([&] {
      return object.RenderVideoFrameSync(time, &kBGRA, 64, 36, kPixelAspectRatio_Square, kRenderQuality_Full,
                                         kFieldType_Progressive, false, 0, onBlack, 0, directSource, &frame,
                                         &hold, 0);
    });
  }

  base::ManualClock clock;
  // Declared after the clock it refers to, so that it is destroyed first.
  base::ScopedClock scopedClock{clock};
  HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  std::mutex mutex;
  // Setups in the order they were rendered, which tests index directly after checking the size.
  std::vector<RenderFrameRequest::Setup> seen;
  // Frame time to the result code that its render throws; a time that is absent here succeeds.
  std::map<TickTime, std::int32_t> failAt;
  // Frame time to the alpha of its frame; a time that is absent here gives an opaque one.
  std::map<TickTime, std::uint8_t> alphaOf;
  // The raw pointer gives access to the fake's first and second cutlists. The reference declared
  // next is initialised from it and keeps the object alive for the fixture's whole life.
  StillSegments* segments = new StillSegments;
  KWB::InterfaceRef<JQ::IVideoSegments> keepSegments{segments};
  std::shared_ptr<PluginFramesmith> renderer = PluginFramesmith::Create();
  Heard heard;
};

// A failed request's entry used to stay, filed by time: a later request of
// that time took its flags (here: laid on black and tested for alpha,
// though it never asked). Entries are filed by request id and leave on
// every outcome.
TEST_F(PluginFramesmithTest, FailedAndCancelledRequestsLeaveNoEntryForALaterFrameOfTheirTime) {
  // With detection on, a black-background flag left over from an earlier request would show up at
  // the end as detected alpha.
  renderer->EnableAlphaDetection();
  const TickTime t = 1000;
  failAt[t] = QV::kRenderResult_Failed;
  std::int32_t failedId = 0;
  EXPECT_EQ(Async(t, 7, true, &failedId), 0);
  EXPECT_GT(failedId, 0);
  std::int32_t cancelledId = 0;
  EXPECT_EQ(Async(t, 8, true, &cancelledId), 0);
  EXPECT_EQ(renderer->PendingCount(), 2u);
  // Cancelled before the executors run, so this request is still waiting and its entry has to go
  // without an answer.
  queue->CancelOne(cancelledId);
  exec.RunAll();
  EXPECT_EQ(renderer->PendingCount(), 0u);
  auto answers = heard.Take();
  ASSERT_EQ(answers.size(), 1u);  // the failure; the cancellation is silent
  EXPECT_EQ(answers[0].record.clientTag, 7);
  EXPECT_EQ(answers[0].record.result, QV::kPluginFrame_RenderError);
  EXPECT_FALSE(answers[0].hadPix);

  failAt.clear();
  // The frame is now translucent, but the next request does not ask for black, so its alpha must
  // go unnoticed.
  alphaOf[t] = 128;
  EXPECT_EQ(Async(t, 9, false), 0);
  exec.RunAll();
  answers = heard.Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].record.clientTag, 9);
  EXPECT_TRUE(answers[0].hadPix);
  EXPECT_FALSE(renderer->HasDetectedAlpha());
  EXPECT_EQ(renderer->PendingCount(), 0u);
}

// Two requests of one time each use their own flags, whichever answer
// comes first.
TEST_F(PluginFramesmithTest, TwoRequestsOfOneTimeKeepTheirOwnFlags) {
  renderer->EnableAlphaDetection();
  // Fully transparent, so the one request that asks for black is enough to set the detection, and
  // only if it kept its own flag.
  alphaOf[40] = 0;
  EXPECT_EQ(Async(40, 1, false), 0);
  EXPECT_EQ(Async(40, 2, true), 0);
  exec.RunAll();
  const auto answers = heard.Take();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(renderer->HasDetectedAlpha());
  for (const auto& answer : answers) EXPECT_EQ(answer.record.result, 0);
}

TEST_F(PluginFramesmithTest, AlphaDetectionLaysFramesOnBlackItselfUntilTheFirstAlphaThenTheRenderObjectDoes) {
  renderer->EnableAlphaDetection();
  alphaOf[1] = 255;
  alphaOf[2] = 64;
  for (TickTime t : {1, 2, 3, 4}) {
    ASSERT_EQ(Async(t, static_cast<std::int32_t>(t), true), 0);
    // Each request finishes before the next is made, because what one frame reveals can only
    // affect requests made after it.
    exec.RunAll();
  }
  ASSERT_EQ(seen.size(), 4u);
  // Opaque frame: tested, nothing found; the translucent one switches.
  EXPECT_FALSE(seen[0].compositeOnBlack);
  // This request was made before its own frame, with alpha 64, had been looked at, so it still
  // went out without the flag.
  EXPECT_FALSE(seen[1].compositeOnBlack);
  EXPECT_TRUE(seen[2].compositeOnBlack);
  // Frames 3 and 4 are opaque, which shows that the switch stays on once a translucent frame has
  // been seen.
  EXPECT_TRUE(seen[3].compositeOnBlack);
  EXPECT_TRUE(renderer->HasDetectedAlpha());
}

TEST_F(PluginFramesmithTest, SynchronousRendersAnswerTheFrameAndReportFailuresThroughTheCallbackToo) {
  std::vector<TickTime> rendered;
  // Sets the same segments again just to install a listener, which collects the times of the
  // frames it is given.
  renderer->SetVideoSegments(keepSegments, kFrameRate_VideoPAL,
                             [&](YW::VideoFrameRef frame, const TickTime& time) {
                               EXPECT_TRUE(frame);
                               rendered.push_back(time);
                             });
  EXPECT_FALSE(renderer->HasRenderedFrame());
  YW::VideoFrameRef frame;
  std::int32_t hold = -1;
  EXPECT_EQ(Sync(*renderer, 10, false, frame, hold), 0);
  EXPECT_TRUE(frame);
  EXPECT_EQ(hold, 1);
  EXPECT_TRUE(renderer->HasRenderedFrame());
  EXPECT_EQ(rendered, std::vector<TickTime>{10});
  // A successful synchronous render answers through its return value and outputs; the completion
  // callback stays silent.
  EXPECT_TRUE(heard.Take().empty());

  // The code plug-ins hear: offline media only for hosts of type 1.
  struct Case {
    std::int32_t applicationType;
    std::int32_t error;
    std::int32_t heard;
  } cases[] = {{0, QV::kRenderResult_Failed, QV::kPluginFrame_RenderError},
               {0, QV::kRenderError_MediaOffline, QV::kPluginFrame_RenderError},
               {1, QV::kRenderError_MediaOffline, QV::kPluginFrame_MediaOffline},
               {1, QV::kRenderResult_Unavailable, QV::kPluginFrame_RenderError}};
  // Both the host type and the error must match: type 1 with offline media is reported as offline,
  // while type 0 with offline media, or type 1 with another error, is a plain render error.
  for (const Case& c : cases) {
    // The host type is process-wide state, which is why it is set back after the loop.
    CVM::Initialize(c.applicationType, "test", "1", true);
    failAt[11] = c.error;
    hold = -1;
    EXPECT_EQ(Sync(*renderer, 11, false, frame, hold), -1);
    EXPECT_EQ(hold, -1);
    const auto answers = heard.Take();
    ASSERT_EQ(answers.size(), 1u);
    // A synchronous call has no tag parameter, so its failures are reported under tag 0.
    EXPECT_EQ(answers[0].record.clientTag, 0);
    EXPECT_EQ(answers[0].record.result, c.heard) << c.applicationType << " " << c.error;
    EXPECT_EQ(answers[0].time, 11);
  }
  CVM::Initialize(0, "", "", false);
  // Still the one frame from time 10: the four failures never reached the listener.
  EXPECT_EQ(rendered.size(), 1u);

  // A direct-source request renders nothing.
  const std::size_t requests = seen.size();
  EXPECT_EQ(Sync(*renderer, 12, false, frame, hold, true), -1);
  // The call fails yet still writes a hold of 1, unlike the failed renders above, which leave -1.
  EXPECT_EQ(hold, 1);
  EXPECT_EQ(seen.size(), requests);
}

TEST_F(PluginFramesmithTest, OverridesModesAndFieldOrderGoIntoTheRequest) {
  // The first argument switches the overrides on. Here the request's own deinterlace settings,
  // false and 4, become true and 2; after the second call switches them off, the request's
  // settings go through as given.
  renderer->SetRenderOverrides(true, true, 2);
  renderer->RenderVideoFrameAsync(5, 1, nullptr, &kBGRA, 320, 180, PixelAspectRatio{10, 11},
                                  kRenderQuality_Medium, kFieldType_Unknown, false, 4, false, 0);
  renderer->SetRenderOverrides(false, true, 2);
  renderer->RenderVideoFrameAsync(6, 2, nullptr, &kBGRA, 320, 180, PixelAspectRatio{10, 11},
                                  kRenderQuality_Medium, kFieldType_LowerFirst, false, 4, false, 0);
  exec.RunAll();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].deinterlace);
  EXPECT_EQ(seen[0].deinterlaceQuality, 2);
  // An unknown field type goes into the request as 0, and lower field first, below, as 2.
  EXPECT_EQ(seen[0].fieldType, 0u);
  EXPECT_EQ(seen[0].outputRect, (KWB::ParamRect{0, 0, 320, 180}));
  EXPECT_EQ(seen[0].renderQuality, kRenderQuality_Medium);
  EXPECT_EQ(seen[0].priority, 1000u);
  EXPECT_EQ(seen[0].renderFlags, 18u);
  EXPECT_FALSE(seen[1].deinterlace);
  EXPECT_EQ(seen[1].deinterlaceQuality, 4);
  EXPECT_EQ(seen[1].fieldType, 2u);
  // Render mode 2 (the first) renders the segments' first cutlist, mode 1
  // their second.
  EXPECT_EQ(seen[0].cutlistSelector, 0);
  renderer->SetRenderMode(true);
  renderer->RenderVideoFrameAsync(7, 3, nullptr, &kBGRA, 320, 180, PixelAspectRatio{10, 11},
                                  kRenderQuality_Medium, kFieldType_Progressive, false, 4, false, 0);
  // Switching back checks that the mode is read for each request and does not stick to the earlier
  // choice.
  renderer->SetRenderMode(false);
  renderer->RenderVideoFrameAsync(8, 4, nullptr, &kBGRA, 320, 180, PixelAspectRatio{10, 11},
                                  kRenderQuality_Medium, kFieldType_Progressive, false, 4, false, 0);
  exec.RunAll();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].cutlistSelector, 3);
  EXPECT_EQ(seen[3].cutlistSelector, 0);
  // An invalid field type is refused by an exception from the call itself, not by an answer
  // through the callback.
  EXPECT_THROW(renderer->RenderVideoFrameAsync(5, 1, nullptr, &kBGRA, 320, 180, PixelAspectRatio{1, 1},
                                               kRenderQuality_Full, kFieldType_Invalid, false, 4, false, 0),
               std::invalid_argument);
  // A renderer that has never been given segments has nothing to render from, and says so with a
  // different exception.
  auto fresh = PluginFramesmith::Create();
  EXPECT_THROW(fresh->RenderVideoFrameAsync(5, 1, nullptr, &kBGRA, 320, 180, PixelAspectRatio{1, 1},
                                            kRenderQuality_Full, kFieldType_Progressive, false, 4, false, 0),
               KWB::NullInterfaceException);
  // Also shows that the refused request left no entry behind.
  EXPECT_EQ(renderer->PendingCount(), 0u);
}

TEST_F(PluginFramesmithTest, WithoutACallbackAnswersChangeNothingButStillLeaveTheFile) {
  renderer->SetCompletionCallback(nullptr, nullptr);
  EXPECT_EQ(Async(3, 1, false), 0);
  failAt[4] = QV::kRenderResult_Failed;
  EXPECT_EQ(Async(4, 2, false), 0);
  exec.RunAll();
  // The render of time 3 succeeds, but with no callback to receive it the renderer does not count
  // it as a rendered frame.
  EXPECT_FALSE(renderer->HasRenderedFrame());
  EXPECT_EQ(renderer->PendingCount(), 0u);
  EXPECT_TRUE(heard.Take().empty());
}

// A render object replaced while requests wait cancels them (no answer,
// no entry left); renders after the change go to the new one.
TEST_F(PluginFramesmithTest, NewSegmentsCancelWhatTheOldRenderObjectHadQueued) {
  EXPECT_EQ(Async(3, 1, false), 0);
  EXPECT_EQ(Async(4, 2, false), 0);
  EXPECT_EQ(renderer->PendingCount(), 2u);
  // The segments are the same object as before. The call alone replaces the render object, so it
  // cancels the waiting requests even when nothing else changes.
  renderer->SetVideoSegments(keepSegments, kFrameRate_VideoPAL, {});
  exec.RunAll();
  EXPECT_EQ(renderer->PendingCount(), 0u);
  EXPECT_TRUE(heard.Take().empty());
  EXPECT_EQ(Async(5, 3, false), 0);
  exec.RunAll();
  EXPECT_EQ(heard.Take().size(), 1u);
}

// Hold counts over still ranges, against a python3 model with exact
// fractions of a second; mode 1 reads the second cutlist.
TEST_F(PluginFramesmithTest, HoldCountsOverStillRangesMatchAPythonModel) {
  // All spans and times below are built from this frame length in ticks, so that they can fall
  // between frame boundaries.
  const TickTime unit = kFrameRate_23976.GetTicksPerFrame();
  // A fixed seed gives the same spans and times on each run, so a mismatch can be reproduced.
  std::mt19937 random(67);
  std::vector<YW::TickTimeRange> spans[2];
  for (auto& list : spans) {
    TickTime at = 0;
    for (int i = 0; i < 40; ++i) {
      // Gaps are whole sevenths of a frame, from none up to 7 frames, so spans may touch but never
      // overlap.
      at += static_cast<TickTime>(random() % 50) * unit / 7;
      // Lengths are thirds of a frame, from 0 to 29 thirds. This gives empty spans and spans
      // shorter than a frame, where the hold must still be 1.
      const TickTime length = static_cast<TickTime>(random() % 30) * unit / 3;
      list.push_back({at, at + length});
      at += length;
    }
  }
  segments->first = YW::RenderableCutlistRef(new StillCutlist(spans[0]));
  segments->second = YW::RenderableCutlistRef(new StillCutlist(spans[1]));
  // Set again because the fixture chose the PAL rate, and hold counts are measured in frames of
  // the rate given here.
  renderer->SetVideoSegments(keepSegments, kFrameRate_23976, {});
  std::ostringstream input;
  // Fills the first line of the input; the model reads the spans from the second and third lines
  // and the queries from the rest.
  input << unit * 24000 / 1001 << "\n";  // not used by the model: a check of the tick rate
  for (int mode = 0; mode < 2; ++mode) {
    input << "spans";
    for (const auto& span : spans[mode]) input << " " << span.first << " " << span.second;
    input << "\n";
  }
  std::vector<TickTime> times;
  for (int i = 0; i < 400; ++i) {
    // A frame number below 200 plus an offset shorter than one frame, so that most times do not
    // sit on a frame start.
    times.push_back(static_cast<TickTime>(random() % 200) * unit + static_cast<TickTime>(random()) % unit);
  }
  std::ostringstream got;
  for (int mode = 0; mode < 2; ++mode) {
    renderer->SetRenderMode(mode == 1);
    for (const TickTime t : times) {
      std::int32_t hold = -1;
      EXPECT_EQ(renderer->GetFrameHoldCount(t, &hold), 0);
      // Each query is written alongside its answer, in the same order, so line n of the model's
      // output belongs to line n here.
      input << "t " << mode << " " << t << "\n";
      got << hold << "\n";
    }
  }
  // The model counts the whole frames left in the span that holds the time, with 1 as the least.
  // With 2.5 frames left it prints 2, with 0.4 left it prints 1, and outside the spans it prints
  // 1.
  const char* model = R"(import sys
from fractions import Fraction
lines = open(sys.argv[1]).read().split("\n")
spans = []
for line in lines[1:3]:
    v = [int(x) for x in line.split()[1:]]
    spans.append(list(zip(v[0::2], v[1::2])))
frame = Fraction(1001, 24000) * 254016000000
for line in lines[3:]:
    if not line:
        continue
    _, mode, t = line.split()
    mode, t = int(mode), int(t)
    hold = 1
    for a, b in spans[mode]:
        if a <= t < b:
            hold = max(1, int(Fraction(b - t) / frame))
    print(hold)
)";
  int status = -1;
  const std::string expected = framesmith_test::RunPythonJudge("hold_counts", model, input.str(), &status);
  // On failure the message shows whatever the Python run printed.
  ASSERT_EQ(status, 0) << expected;
  EXPECT_EQ(got.str(), expected);
  // Segments without still information hold every frame for one.
  segments->first = {};
  // The loop ended in the mode that reads the second cutlist, which is still set; switching back
  // makes the renderer ask for the one just cleared.
  renderer->SetRenderMode(false);
  std::int32_t hold = -1;
  renderer->GetFrameHoldCount(spans[0][3].first, &hold);
  EXPECT_EQ(hold, 1);
}

// Eight plug-in threads render through one object on the worker pool,
// synchronously and not, cancelling some: every asynchronous request is
// answered at most once (once unless cancelled), synchronous ones return
// their frames, nothing stays filed, and alpha detection switches on.
TEST(PluginFramesmithThreads, EightThreadsOfSyncAndAsyncRendersWithCancels) {
  auto cpu = yulcore::threads::CreateCPUBoundExecutor();
  RenderFrameQueue::Executors executors{yulcore::threads::CreateSubExecutor(cpu, 1),
                                        yulcore::threads::CreateCPUBoundExecutor(),
                                        yulcore::threads::CreateCPUBoundExecutor()};
  auto queue = RenderFrameQueue::Create(executors, [](RenderFrameRequest& request) {
    // Multiples of 11 fail and multiples of 13 are translucent. A time that is both, such as 143,
    // fails, because the error is thrown first.
    if (request.setup().time % 11 == 0) throw QV::RenderRequestException(QV::kRenderResult_Failed);
    return AlphaFrame(request.setup().time % 13 == 0 ? 100 : 255);
  });
  auto renderer = PluginFramesmith::Create();
  auto* segments = new StillSegments;
  KWB::InterfaceRef<JQ::IVideoSegments> keep(segments);
  renderer->SetVideoSegments(keep, kFrameRate_VideoPAL, {});
  renderer->EnableAlphaDetection();
  Heard heard;
  renderer->SetCompletionCallback(&Heard::Callback, &heard);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::atomic<int> syncOk{0}, syncFailed{0};
  std::mutex cancelMutex;
  std::set<std::int32_t> cancelledTags;
  std::set<std::int32_t> asyncTags;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(900u + static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        // Tags run from 1 to 4000 without repeats (thread 7, last round: 7 * 500 + 499 + 1), so a
        // tag names one request and never collides with the 0 of synchronous failures.
        const std::int32_t tag = t * kPerThread + i + 1;
        const TickTime time = 1 + static_cast<TickTime>(random() % 300);
        if (random() % 3 == 0) {
          YW::VideoFrameRef frame;
          std::int32_t hold = 0;
          // A render counts as good only with a zero result, a frame and a hold of 1, the hold
          // expected because these segments have no cutlists.
          const std::int32_t result = renderer->RenderVideoFrameSync(
              time, &kBGRA, 32, 18, kPixelAspectRatio_Square, kRenderQuality_Full, kFieldType_Progressive,
              false, 0, true, 0, false, &frame, &hold, 0);
          (result == 0 && frame && hold == 1 ? syncOk : syncFailed)++;
          continue;
        }
        std::int32_t id = 0;
        renderer->RenderVideoFrameAsync(time, tag, &id, &kBGRA, 32, 18, kPixelAspectRatio_Square,
                                        kRenderQuality_Full, kFieldType_Progressive, false, 0, true, 0);
        // Guards the two tag sets. The answer may already have arrived by now, which does no harm
        // because the sets are compared with the answers only after the threads have joined.
        std::lock_guard<std::mutex> lock(cancelMutex);
        asyncTags.insert(tag);
        // An id of 0 means that no request was queued, so there is nothing to cancel.
        if (id != 0 && random() % 4 == 0) {
          queue->CancelOne(id);
          // The cancel may come too late to stop the answer, so a tag in this set is allowed to be
          // answered but does not have to be.
          cancelledTags.insert(tag);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The answers arrive on the pool: wait for the last (a bounded wait of
  // real time; the pool has no manual mode).
  for (int spin = 0; spin < 20000 && renderer->PendingCount() != 0; ++spin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(renderer->PendingCount(), 0u);
  std::map<std::int32_t, int> perTag;
  for (const auto& answer : heard.Take()) {
    // Synchronous failures all share tag 0, so they are left out of the once-per-tag check.
    if (answer.record.clientTag != 0) ++perTag[answer.record.clientTag];
  }
  for (const auto& [tag, count] : perTag) EXPECT_EQ(count, 1) << tag;
  for (const std::int32_t tag : asyncTags) {
    // A request without an answer is accepted only if its thread cancelled it.
    if (!perTag.count(tag)) {
      EXPECT_TRUE(cancelledTags.count(tag)) << tag << " never answered";
    }
  }
  EXPECT_GT(syncOk.load(), 0);
  EXPECT_TRUE(renderer->HasDetectedAlpha());
  queue->Shutdown();
}

}  // namespace

namespace {

// A frame the shared cache holds answers inside the call, and the request-id
// out says no request was queued (0; it used to be an unwritten local).
TEST(PluginFramesmithCache, ACachedFrameAnswersInsideTheCallWithRequestIdZero) {
  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  // No render function is passed, so the queue renders the segments itself instead of using a test
  // frame.
  auto queue = RenderFrameQueue::Create(exec.Get());
  auto renderer = PluginFramesmith::Create();
  KWB::InterfaceRef<JQ::IVideoSegments> segments(new StillSegments);
  renderer->SetVideoSegments(segments, kFrameRate_VideoPAL, {});
  Heard heard;
  renderer->SetCompletionCallback(&Heard::Callback, &heard);
  // Both requests are alike except for the tag, so the second can match the cached frame. The id
  // is reset to -5 first, so a 0 afterwards must have been written by the call.
  auto ask = [&](std::int32_t tag, std::int32_t& id) {
    id = -5;
    return renderer->RenderVideoFrameAsync(3, tag, &id, &kBGRA, 48, 24, kPixelAspectRatio_Square,
                                           kRenderQuality_Full, kFieldType_Progressive, false, 0, false, 0);
  };
  std::int32_t id = 0;
  ASSERT_EQ(ask(1, id), 0);
  EXPECT_GT(id, 0) << "queued: its id";
  EXPECT_TRUE(heard.Take().empty());
  exec.RunAll();
  ASSERT_EQ(heard.Take().size(), 1u);
  // Segments without pictures render the black frame, which the cache
  // keeps: the same request again is answered at once.
  ASSERT_EQ(ask(2, id), 0);
  EXPECT_EQ(id, 0);
  // Taken without running the executors again, so this answer can only have come from within the
  // call.
  const auto answers = heard.Take();
  ASSERT_EQ(answers.size(), 1u);
  // The answer carries the new request's tag, not that of the request that first rendered the
  // frame.
  EXPECT_EQ(answers[0].record.clientTag, 2);
  EXPECT_TRUE(answers[0].hadPix);
  EXPECT_EQ(renderer->PendingCount(), 0u);
  queue->Shutdown();
}

}  // namespace
