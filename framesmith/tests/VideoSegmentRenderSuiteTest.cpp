/*
 * Drives the render suite that plug-ins call, through its function table, and checks what it
 * refuses, what it queues and what comes back. A fixture registers the segment suite, creates a
 * render queue on hand-run executors and registers a node that records the times and parameters of
 * each producer request. Queued work waits until the executors are run, which lets tests cancel it
 * first; answers then reach a static callback that stores them in the fixture's Heard object. Hash
 * calls answer at once and need no run. Later tests replace the recording node with a clip reading
 * telecined film and with a clip node carrying one effect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "Hookwell/Conversions.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Tapewell/CountedObject.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/VideoSegmentRenderSuite.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/Src/ClipStreamAccess.h"
#include "framesmith/Src/SuiteObjectRegistry.h"
#include "framesmith/tests/ClipSuiteFakes.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TelecineFrames.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestNodes.h"

namespace {

using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

constexpr std::int32_t kBadArgument = CV_SUITE_BAD_ARGUMENT;

// Renders a grey frame of the request's size and notes the node times and
// render parameters each producer was made for.
class RecordingNode : public QV::ProducingNodeImpl {
 public:
  // The picture ignores the node times, but the hash takes its first field from them, so renders
  // at 3003 and 9009 get different keys.
  struct Producer : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
    std::int32_t Render(const YW::TickTimeRange&, const QV::RenderParams& params,
                        YW::VideoFrameRef& frame) override {
      frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, static_cast<std::int32_t>(params.width),
                                         static_cast<std::int32_t>(params.height));
      framesmith_test::Fill(frame, {90, 90, 90, 255});
      return 0;
    }
    com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams&) override {
      return com::GUID{static_cast<std::uint32_t>(times.first), 1, 2, {}};
    }
  };
  KWB::ImmutableString GetNodeType() const override { return KWB::ImmutableString("RecordingNode"); }
  std::uint32_t ComputeNodeFlags() const override { return 0; }
  // The request is noted before the refusal is looked at, so refused requests are recorded too.
  // Refusing means returning 0 with the producer left empty, which the suite has to notice by
  // itself.
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange& nodeTimes,
                              const QV::RenderParams& params) override {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(nodeTimes);
    made.push_back(params);
    if (!refuse) producer = QV::RenderableNodeProducerRef(new Producer);
    return 0;
  }
  // Held while a request is recorded. Tests read the lists without it, once the calls or the
  // executor run that fill them are over.
  std::mutex mutex;
  std::vector<YW::TickTimeRange> times;
  std::vector<QV::RenderParams> made;
  bool refuse = false;
};

// The suite takes a plain function pointer, so the callback is static and finds the running test's
// object through sCurrent. SetUp must point that at the fixture before anything is queued, and
// TearDown clears it after the queue has shut down.
struct Heard {
  std::mutex mutex;
  struct Answer {
    std::int64_t context;
    std::int32_t status;
    YW::VideoFrameRef frame;
  };
  std::vector<Answer> answers;
  static Heard* sCurrent;
  static void Callback(CPix** pix, std::int64_t context, std::int32_t status) {
    std::lock_guard<std::mutex> lock(sCurrent->mutex);
    sCurrent->answers.push_back(
        {context, status, pix ? PQ::GetVideoFrameFromCPix(pix) : YW::VideoFrameRef{}});
    // The callback owns the CPix it is handed and must dispose of it. The frame reference is taken
    // first, and tests go on reading it after the CPix is gone. A null CPix becomes an empty
    // frame.
    if (pix) cpixDispose(pix);
  }
};
Heard* Heard::sCurrent = nullptr;

class VideoSegmentRenderSuiteTest : public ::testing::Test {
 protected:
  // The node is finalized before it is registered, and the handle from the registry is what the
  // suite calls name it by. The format pointer is filled in here because the member initializer
  // leaves it null.
  void SetUp() override {
    Heard::sCurrent = &heard;
    QV::RegisterVideoSegmentSuite();
    queue = RenderFrameQueue::Create(exec.Get());
    node = QV::MakeNode<RecordingNode>();
    node->Finalize();
    nodeHandle = QV::AcquireVideoSegmentRegistry()->Register(
        KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::IRenderableNode*>(node.Get())));
    params.pixelFormats = formats.data();
    params.pixelFormatCount = 1;
  }
  // The queue goes first, while the suite's registry and the callback's target are still there.
  // One test has already shut the queue down itself, so a second Shutdown must do no harm.
  void TearDown() override {
    queue->Shutdown();
    QV::ShutdownVideoSegmentSuite();
    Heard::sCurrent = nullptr;
  }
  // Fixes what the tests do not vary: 30000/1001 as the rate, a source height of 1080, an aspect
  // denominator of 1 and 77 as the context. The suite refuses a null id pointer, so a local takes
  // the id when the caller does not want it.
  std::int32_t Queue(std::int32_t timeline, std::int32_t width, std::int32_t num,
                     std::int64_t nodeTime = 3003, std::int32_t* id = nullptr) {
    std::int32_t local = 0;
    return suite.QueueNodeRender(timeline, nodeHandle, 0, nodeTime, 30000, 1001, width, 1080, num, 1, &params,
                                 Heard::Callback, 77, id ? id : &local);
  }

  // Members are built in this order and destroyed in reverse, so the clock outlives the scoped
  // clock made from it, and the executors outlive the fixture's reference to the queue.
  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<RenderFrameQueue> queue;
  framesmith_test::SuiteTimeline named;
  KWB::InterfaceRef<RecordingNode> node;
  std::int32_t nodeHandle = 0;
  Heard heard;
  // There are 76 entries so that a test can raise the count to one past the 75 the suite accepts
  // and still stay inside the array.
  std::vector<std::uint32_t> formats =
      std::vector<std::uint32_t>(76, PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u));
  SegmentRenderParams params{nullptr, 1, 64, 36, 1, 1, 4, 0, 0, 4};
  const CvVideoSegmentRenderSuite& suite = *QV::GetVideoSegmentRenderSuite();
};

TEST_F(VideoSegmentRenderSuiteTest, ConversionTables) {
  // Times.
  TickTime time = 5;
  EXPECT_EQ(QV::ConvertSDKTime(nullptr, time), kBadArgument);
  const std::int64_t ticks = 123456789;
  EXPECT_EQ(QV::ConvertSDKTime(&ticks, time), 0);
  EXPECT_EQ(time, ticks);

  // Format lists: 1 to 49 entries, every one known, the last 8-bit BGRA.
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
  const std::uint32_t other = PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u);
  struct ListCase {
    std::vector<std::uint32_t> list;
    std::int32_t result;
  };
  // This converter takes 49 entries and refuses 50, a lower limit than the 75 that node renders
  // accept. The mixed pairs show that order counts: BGRA has to come last, and an unknown format
  // is refused even when BGRA follows it.
  const std::vector<ListCase> lists{
      {{}, kBadArgument},
      {{bgra}, 0},
      {std::vector<std::uint32_t>(49, bgra), 0},
      {std::vector<std::uint32_t>(50, bgra), kBadArgument},
      {{bgra, other}, CV_SUITE_BAD_PIXEL_FORMAT},
      {{other, bgra}, 0},
      {{0xDEADBEEFu, bgra}, CV_SUITE_BAD_PIXEL_FORMAT},
  };
  for (const auto& c : lists) {
    std::vector<PixelFormat> out;
    EXPECT_EQ(QV::ConvertSDKPixelFormatList(c.list.data(), static_cast<std::int32_t>(c.list.size()), out),
              c.result)
        << c.list.size() << " entries";
    if (c.result == 0) {
      EXPECT_EQ(out.size(), c.list.size());
    }
  }

  // Qualities back to the kit: 2 to 5 are 1 to 4, the rest 0.
  const std::vector<std::pair<RenderQuality, std::int32_t>> qualities{
      {kRenderQuality_Invalid, 0},       {kRenderQuality_Reduced, 0}, {kRenderQuality_Medium, 1},
      {kRenderQuality_High, 2},          {kRenderQuality_Full, 3},    {kRenderQuality_FullLinear, 4},
      {static_cast<RenderQuality>(6), 0}};
  // The way back loses detail, since invalid, reduced and out-of-range values all become 0.
  for (const auto& [internal, kit] : qualities) EXPECT_EQ(QV::KitQuality(internal), kit) << internal;

  // Field times of node renders: (T, T + half a frame) for the first
  // field order, the other way round for the second, else T twice; T twice
  // without a rate.
  const TickTime half = kFrameRate_VideoNTSC.GetTicksPerFrame() / 2;
  struct FieldCase {
    FieldType field;
    std::int32_t scale;
    YW::TickTimeRange times;
  };
  const TickTime t = 3003;
  // The last case keeps the first field order but has a scale of 0. Without a rate there is no
  // half frame to add, so both times stay at 3003.
  const std::vector<FieldCase> fields{
      {static_cast<FieldType>(1), 30000, {t, t + half}},
      {static_cast<FieldType>(2), 30000, {t + half, t}},
      {kFieldType_Progressive, 30000, {t, t}},
      {static_cast<FieldType>(1), 0, {t, t}},
  };
  for (const auto& c : fields) {
    params.fieldType = QV::JQToSDKFieldType(c.field);
    cvPluginID hash{};
    // Without the sequence's segments, whose own field order would win.
    ASSERT_EQ(suite.GetNodeFrameHash(0, nodeHandle, 0, t, c.scale, 1001, 1920, 1080, 1, 1, &params, &hash),
              0);
    // Asking for the hash makes the suite create a producer, so the times it worked out can be
    // read from the node without rendering. The assertion guards back(), which must not be called
    // on an empty list.
    ASSERT_FALSE(node->times.empty());
    EXPECT_EQ(node->times.back(), c.times) << "field type " << c.field << ", scale " << c.scale;
  }
}

TEST_F(VideoSegmentRenderSuiteTest, NodeRendersComeBackThroughTheCallback) {
  std::int32_t id = 0;
  // Width 0 and aspect 0 leave the source shape to the named timeline. The output still takes its
  // 64 from the render parameters, while the node is told a sequence 1920 wide at 4:3.
  ASSERT_EQ(Queue(named.id, 0, 0, 3003, &id), 0);
  EXPECT_GT(id, 0);
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 1u);
  EXPECT_EQ(heard.answers[0].context, 77);
  EXPECT_EQ(heard.answers[0].status, 0);
  ASSERT_TRUE(heard.answers[0].frame);
  EXPECT_EQ(heard.answers[0].frame->GetWidth(), 64);
  // A source of size 0 and shape 0 takes the sequence's.
  ASSERT_FALSE(node->made.empty());
  EXPECT_EQ(node->made.back().sequenceWidth, 1920u);
  EXPECT_EQ(node->made.back().sequencePixelAspectRatio, (PixelAspectRatio{4, 3}));

  // The hash is the key of that render, the same each time.
  cvPluginID a{}, b{};
  ASSERT_EQ(suite.GetNodeFrameHash(named.id, nodeHandle, 0, 3003, 30000, 1001, 0, 0, 0, 0, &params, &a), 0);
  ASSERT_EQ(suite.GetNodeFrameHash(named.id, nodeHandle, 0, 3003, 30000, 1001, 0, 0, 0, 0, &params, &b), 0);
  EXPECT_STREQ(a.text, b.text);
  // Just the node time differs from the calls above, so the new text comes from the time alone.
  ASSERT_EQ(suite.GetNodeFrameHash(named.id, nodeHandle, 0, 9009, 30000, 1001, 0, 0, 0, 0, &params, &b), 0);
  EXPECT_STRNE(a.text, b.text);

  // Cancelled before it ran: a null frame and 99.
  ASSERT_EQ(Queue(0, 1920, 1, 6006, &id), 0);
  EXPECT_EQ(suite.CancelQueuedRender(id), 0);
  // Cancelling does not drop the answer: the callback is still called once, during this run, so a
  // plug-in can count on one answer for each request that was queued.
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 2u);
  EXPECT_EQ(heard.answers[1].status, CV_SUITE_NOT_RENDERED);
  EXPECT_FALSE(heard.answers[1].frame);
  EXPECT_EQ(suite.CancelQueuedRender(0), kBadArgument);
}

TEST_F(VideoSegmentRenderSuiteTest, RequestsThatCannotBeBuilt) {
  struct Case {
    const char* what;
    std::int32_t timeline, width, aspect, formatCount, outputWidth;
    std::int32_t result;
  };
  // Width or aspect 0 is fine only when a timeline can supply the value, and an id that names no
  // timeline is refused like none at all. Too many formats has a status of its own, while no
  // formats and no output width share the exception status.
  const std::vector<Case> cases{
      {"75 formats", 0, 1920, 1, 75, 64, 0},
      {"76 formats", 0, 1920, 1, 76, 64, CV_SUITE_BAD_PIXEL_FORMAT},
      {"no formats", 0, 1920, 1, 0, 64, CV_SUITE_EXCEPTION},
      {"no output width", 0, 1920, 1, 1, 0, CV_SUITE_EXCEPTION},
      {"source width 0 without a timeline", 0, 0, 1, 1, 64, kBadArgument},
      {"aspect 0 without a timeline", 0, 1920, 0, 1, 64, kBadArgument},
      {"source width 0 with a timeline", named.id, 0, 1, 1, 64, 0},
      {"a timeline id that names nothing", named.id + 999, 0, 1, 1, 64, kBadArgument},
  };
  // Two of the eight cases are accepted. Comparing the count after the run shows that a refused
  // request does not call back later.
  std::size_t queued = 0;
  for (const auto& c : cases) {
    params.pixelFormatCount = c.formatCount;
    params.width = c.outputWidth;
    EXPECT_EQ(Queue(c.timeline, c.width, c.aspect), c.result) << c.what;
    if (c.result == 0) ++queued;
  }
  exec.RunAll();
  EXPECT_EQ(heard.answers.size(), queued);

  params.pixelFormatCount = 1;
  params.width = 64;
  std::int32_t id = 0;
  cvPluginID hash{};
  // Nulls, forged handles, a node that makes no producer, no queue.
  EXPECT_EQ(suite.QueueNodeRender(0, 0, 0, 0, 30000, 1001, 64, 36, 1, 1, &params, Heard::Callback, 0, &id),
            kBadArgument);
  EXPECT_EQ(
      suite.QueueNodeRender(0, nodeHandle, 0, 0, 30000, 1001, 64, 36, 1, 1, nullptr, Heard::Callback, 0, &id),
      kBadArgument);
  EXPECT_EQ(suite.QueueNodeRender(0, nodeHandle, 0, 0, 30000, 1001, 64, 36, 1, 1, &params, Heard::Callback, 0,
                                  nullptr),
            kBadArgument);
  EXPECT_EQ(suite.GetNodeFrameHash(0, 0x7FFF0000, 0, 0, 30000, 1001, 64, 36, 1, 1, &params, &hash),
            kBadArgument);
  EXPECT_EQ(suite.GetNodeFrameHash(0, nodeHandle, 0, 0, 30000, 1001, 64, 36, 1, 1, &params, nullptr),
            kBadArgument);
  // The node still returns 0 but leaves the producer empty, and the suite reports that as not
  // rendered, not as a bad argument.
  node->refuse = true;
  EXPECT_EQ(suite.GetNodeFrameHash(0, nodeHandle, 0, 0, 30000, 1001, 64, 36, 1, 1, &params, &hash),
            CV_SUITE_NOT_RENDERED);
  // Set back so that the refusals below are due to their own arguments.
  node->refuse = false;

  // Operators and transitions want their own node kinds; a forged CPix is
  // no frame.
  CPix* fake = nullptr;
  CPix** forged = &fake;
  EXPECT_EQ(suite.QueueOperatorsRender(0, nodeHandle, 0, 0, 0, 0, 30000, 1001, 64, 36, 1, 1, nullptr, &params,
                                       Heard::Callback, 0, &id),
            kBadArgument);
  EXPECT_EQ(suite.GetOperatorsFrameHash(0, nodeHandle, -1, 0, 0, 0, 30000, 1001, 64, 36, 1, 1, forged,
                                        &params, &hash),
            kBadArgument);
  EXPECT_EQ(suite.GetOperatorsFrameHash(0, nodeHandle, 0, 0, 0, 0, 30000, 1001, 64, 36, 1, 1, forged, &params,
                                        nullptr),
            kBadArgument);
  // The same call is made with a timeline and then without one; it is refused both times.
  EXPECT_EQ(suite.QueueTransitionRender(named.id, nodeHandle, 0, 0, 30000, 1001, forged, forged, &params,
                                        Heard::Callback, 0, &id),
            kBadArgument);
  EXPECT_EQ(suite.QueueTransitionRender(0, nodeHandle, 0, 0, 30000, 1001, forged, forged, &params,
                                        Heard::Callback, 0, &id),
            kBadArgument);
  EXPECT_EQ(
      suite.GetTransitionFrameHash(named.id, nodeHandle, 0, 0, 30000, 1001, forged, forged, &params, nullptr),
      kBadArgument);

  // After shutdown even a well-formed request, which gave 0 earlier, is answered as not rendered,
  // and so is cancelling an id.
  queue->Shutdown();
  EXPECT_EQ(Queue(0, 1920, 1), CV_SUITE_NOT_RENDERED);
  EXPECT_EQ(suite.CancelQueuedRender(5), CV_SUITE_NOT_RENDERED);
}

TEST_F(VideoSegmentRenderSuiteTest, ClipFormatsAreConformedByTheSource) {
  framesmith_test::SuiteClip clip;
  ClipRenderParams asked{PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u), 64, 32, 0, 0, 0, 4};
  ClipRenderParams got{};
  // Quality 4 goes in, becomes the media layer's 5 and is turned back by the table tested above,
  // so the caller sees 4 again.
  ASSERT_EQ(suite.ConformClipRenderParams(clip.id, 0, &asked, &got), 0);
  EXPECT_EQ(got.pixelFormat, asked.pixelFormat);
  EXPECT_EQ(got.width, 64);
  EXPECT_EQ(got.height, 32);
  EXPECT_EQ(got.renderQuality, 4);  // the media layer's 5, and back
  EXPECT_EQ(suite.ConformClipRenderParams(clip.id, 0, nullptr, &got), kBadArgument);
  EXPECT_EQ(suite.ConformClipRenderParams(clip.id + 999, 0, &asked, &got), CV_SUITE_UNKNOWN_ID);
  cvPluginID hash{};
  // Id 0 is a bad argument, while a nonzero id that names no clip is an unknown id.
  EXPECT_EQ(suite.GetClipFrameHash(0, &asked, 0, &hash), kBadArgument);
  EXPECT_EQ(suite.GetClipFrameHash(clip.id + 999, &asked, 0, &hash), CV_SUITE_UNKNOWN_ID);
}

// ffmpeg's 2:3 pulldown of a film clip, read back at the film rate through
// queued clip reads, gives every film frame bit for bit: whole frames from
// one video frame, split ones merged from two.
TEST_F(VideoSegmentRenderSuiteTest, TelecinedClipReadsGiveTheFilmFrames) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
  const std::vector<std::uint8_t> film = framesmith_test::FfmpegFilmFrames("segment-film", "");
  const std::vector<std::uint8_t> video =
      framesmith_test::FfmpegFilmFrames("segment-telecined", ",telecine=pattern=23");
  ASSERT_EQ(film.size(), 24 * kFrameBytes);
  ASSERT_EQ(video.size(), 30 * kFrameBytes);

  framesmith_test::SuiteClip clip;
  clip.RemovePulldown();
  clip.ReadTelecined(video, kWidth, kHeight);
  const ClipRenderParams asked{
      PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u), kWidth, kHeight, 1, 1, 0, 4};
  // Frame n is asked for at n film frames of ticks and also carries n as its context. The check
  // below finds the matching film frame by that context, so answers may arrive in any order.
  for (int n = 0; n < 24; ++n) {
    std::int32_t id = 0;
    ASSERT_EQ(suite.QueueClipFrameRender(clip.id, &asked, n * kFrameRate_23976.GetTicksPerFrame(),
                                         Heard::Callback, n, &id),
              0);
  }
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 24u);
  for (const auto& answer : heard.answers) {
    SCOPED_TRACE(answer.context);
    ASSERT_EQ(answer.status, 0);
    ASSERT_TRUE(answer.frame);
    // Rows are compared one by one through Row, so the frame's rows need not lie back to back as
    // the film's do. The count helps to read a failure: about 120 of the 240 rows points to one
    // wrong field.
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      if (std::memcmp(framesmith_test::Row(answer.frame, y),
                      film.data() + static_cast<std::size_t>(answer.context) * kFrameBytes + y * kWidth * 4,
                      kWidth * 4) != 0)
        ++differing;
    }
    EXPECT_EQ(differing, 0);
  }

  // A read cancelled before the queue reached it: no frame, 99.
  std::int32_t id = 0;
  // This 99 is the context, not the status; it lies outside the 0 to 23 used by the frames above.
  ASSERT_EQ(suite.QueueClipFrameRender(clip.id, &asked, 0, Heard::Callback, 99, &id), 0);
  EXPECT_EQ(suite.CancelQueuedRender(id), 0);
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 25u);
  EXPECT_EQ(heard.answers.back().status, CV_SUITE_NOT_RENDERED);
  EXPECT_FALSE(heard.answers.back().frame);
}

// A clip node's operators over a frame the plug-in gives: the hash and the
// queued render; operator ranges past the node's make no producer.
TEST_F(VideoSegmentRenderSuiteTest, OperatorsOverThePluginsFrame) {
  // The input and the operator are added before Finalize, and the effect is itself finalized
  // before it is added. Just one operator goes in, which sets the ranges tested below.
  auto clipNode = QV::MakeNode<QV::RenderableNodeClipImpl>(YW::TimeTransformRef{}, false, 0xFFu);
  clipNode->AddInput(0, framesmith_test::Leaf("media"));
  auto effect = QV::MakeNode<QV::RenderableNodeEffectImpl>("Blur", false);
  effect->Finalize();
  clipNode->AddOperator(YW::RenderableNodeRef(effect.Get()));
  clipNode->Finalize();
  const std::int32_t clip = QV::AcquireVideoSegmentRegistry()->Register(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::IRenderableNode*>(clipNode.Get())));
  auto input = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 64, 36);
  framesmith_test::Fill(input, {5, 6, 7, 255});
  CPixHand pix = PQ::NewCPixFromVideoFrame(input);

  cvPluginID hash{};
  // The range 0, 1 covers the single Blur operator, while 0, 2 reaches past it, and that is
  // reported as not rendered because no producer comes of it.
  EXPECT_EQ(suite.GetOperatorsFrameHash(0, clip, 0, 1, 0, 0, 30000, 1001, 64, 36, 1, 1, pix, &params, &hash),
            0);
  EXPECT_EQ(suite.GetOperatorsFrameHash(0, clip, 0, 2, 0, 0, 30000, 1001, 64, 36, 1, 1, pix, &params, &hash),
            CV_SUITE_NOT_RENDERED);
  EXPECT_EQ(
      suite.GetOperatorsFrameHash(0, clip, 1, 1, 0, 0, 30000, 1001, 64, 36, 1, 1, nullptr, &params, &hash),
      kBadArgument)
      << "without a frame only the first operator can start";
  std::int32_t id = 0;
  ASSERT_EQ(suite.QueueOperatorsRender(0, clip, 0, 1, 0, 0, 30000, 1001, 64, 36, 1, 1, pix, &params,
                                       Heard::Callback, 5, &id),
            0);
  exec.RunAll();
  ASSERT_EQ(heard.answers.size(), 1u);
  EXPECT_EQ(heard.answers[0].context, 5);
  EXPECT_EQ(heard.answers[0].status, 0);
  // The CPix stays the test's own after it is passed in, and it is disposed of only after the run,
  // so the queued render can still use it.
  cpixDispose(pix);
  // The clip node is no transition.
  EXPECT_EQ(suite.GetTransitionFrameHash(named.id, clip, 0, 0, 30000, 1001, nullptr, nullptr, &params, &hash),
            kBadArgument);
}

}  // namespace
