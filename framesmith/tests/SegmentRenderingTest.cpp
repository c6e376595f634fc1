/*
 * Exercises the steps that turn a video segment into a frame: sizing media, building render
 * parameters, rendering from a producer or from media, and deciding whether a media format needs
 * processing. The tests start from one common request setup and change only the fields they are
 * about, then compare the result with worked values. Segments, clips and frames come from the
 * fixtures, so the tests can count what was asked of them. The frame cache and the status image
 * factory are reached through static calls and outlive a test, so tests that use them purge and
 * unregister around their work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Pictline/SharedVideoFrameCache.h"
#include "Tapewell/CountedObject.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestSegments.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::MediaClip;
using framesmith_test::Row;
using framesmith_test::TestSegments;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// Gives a valid PAL request with source and output both 720x480, so a test that changes nothing
// gets no scaling from the request itself. Expected values further down, such as {0, 0, 720, 480}
// for unusable media, depend on these rectangles.
RenderFrameRequest::Setup BaseSetup() {
  RenderFrameRequest::Setup setup;
  setup.frameRate = kFrameRate_VideoPAL;
  setup.sourceRect = {0, 0, 720, 480};
  setup.outputRect = {0, 0, 720, 480};
  setup.requestedFormats = {kPixelFormat_BGRA_4444_8u};
  setup.renderQuality = kRenderQuality_High;
  setup.renderFlags = 0;
  // Times are in ticks, so the range is a frame count multiplied by the ticks of one frame: it
  // ends 100 frames in.
  setup.rangeEnd = 100 * kFrameRate_VideoPAL.GetTicksPerFrame();
  return setup;
}

// Runs the change on a fresh setup before the request is built from it. The callable is finished
// with when this returns, so lambdas that capture a test's locals by reference are fine here.
template <class Change>
RenderFrameRequest Request(Change change) {
  RenderFrameRequest::Setup setup = BaseSetup();
  change(setup);
  return RenderFrameRequest(std::move(setup));
}
RenderFrameRequest Request() {
  return Request([](RenderFrameRequest::Setup&) {});
}

// Pins the rectangle computed for ordinary and for broken media sizes. Widths come out even: 720 *
// 10 / 11 is about 654.5, which becomes 655 and then 656. Fitting uses the smaller ratio: 720 /
// 1920 = 0.375 against 480 / 1080 = 0.444, so 1080 lines become 405. Empty or negative sizes and
// unusable aspects give the full 720x480 frame. Whatever else comes in, a side ends at 16384 at
// most, with a minimum of 2 across and 1 down.
TEST(MediaFrameRect, SizesFromFilesNeverLeaveTheirBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    JQ::FrameRect media;
    PixelAspectRatio mediaAspect;
    PixelAspectRatio outputAspect;
    // Kind 1 is generated media, which takes the output's size instead of its own: the 16x16 case
    // expects 720x480. The other cases use 2.
    std::int32_t kind;
    bool scaleToFrame;
    double scale;
    // For the absurd size the corner stays at -2000000000 and only the extent is cut to 16384. The
    // true width, 4000000000, does not fit a signed 32-bit integer, so a plain right minus left in
    // that type would overflow.
    KWB::ParamRect expected;
  } const cases[] = {
      {"same size", {0, 0, 720, 480}, {1, 1}, {1, 1}, 2, false, 1, {0, 0, 720, 480}},
      {"DV pixels on square ones, odd width grows",
       {0, 0, 720, 480},
       {10, 11},
       {1, 1},
       2,
       false,
       1,
       {0, 0, 656, 480}},
      {"half scale", {0, 0, 720, 480}, {1, 1}, {1, 1}, 2, false, 0.5, {0, 0, 360, 240}},
      {"fit into the frame", {0, 0, 1920, 1080}, {1, 1}, {1, 1}, 2, true, 1, {0, 0, 720, 405}},
      {"generated media fill the output", {0, 0, 16, 16}, {1, 1}, {1, 1}, 1, false, 1, {0, 0, 720, 480}},
      {"zero width", {0, 0, 0, 480}, {1, 1}, {1, 1}, 2, false, 1, {0, 0, 720, 480}},
      {"negative height", {0, 10, 720, 0}, {1, 1}, {1, 1}, 2, false, 1, {0, 0, 720, 480}},
      {"zero media aspect", {0, 0, 720, 480}, {0, 1}, {1, 1}, 2, true, 1, {0, 0, 720, 480}},
      {"negative media aspect", {0, 0, 720, 480}, {-4, 3}, {1, 1}, 2, false, 1, {0, 0, 720, 480}},
      {"zero output aspect", {0, 0, 720, 480}, {1, 1}, {0, 0}, 2, false, 1, {0, 0, 720, 480}},
      {"one pixel wide becomes two", {0, 0, 1, 480}, {1, 1}, {1, 1}, 2, false, 1, {0, 0, 2, 480}},
      {"no height left becomes one", {0, 0, 720, 480}, {1, 1}, {1, 1}, 2, false, 0.001, {0, 0, 2, 1}},
      {"absurd size",
       {-2000000000, -2000000000, 2000000000, 2000000000},
       {1, 1},
       {1, 1},
       2,
       false,
       1,
       {-2000000000, -2000000000, -2000000000 + 16384, -2000000000 + 16384}},
      {"absurd aspect", {0, 0, 720, 480}, {2000000000, 1}, {1, 2000000000}, 2, false, 1, {0, 0, 16384, 480}},
      {"absurd fit", {0, 0, 1, 1}, {1, 2000000000}, {1, 1}, 2, true, 1, {0, 0, 2, 480}},
      {"infinite scale", {0, 0, 720, 480}, {1, 1}, {1, 1}, 2, false, inf, {0, 0, 16384, 16384}},
      {"no scale", {0, 0, 720, 480}, {1, 1}, {1, 1}, 2, true, std::nan(""), {0, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaClip clip;
    clip.stream->rect = c.media;
    clip.stream->aspect = c.mediaAspect;
    clip.stream->kind = c.kind;
    const RenderFrameRequest request = Request([&](auto& s) { s.outputPixelAspectRatio = c.outputAspect; });
    JQ::ImportedVideoSegmentOptions options;
    options.scaleToFrameSize = c.scaleToFrame;
    KWB::ParamRect rect;
    // Infinity and NaN survive the cast to float, so those two cases reach the function as such.
    // It expects 16384 on both sides for infinity, and the 2x1 minimum for NaN.
    QV::ComputeMediaFrameRect(request, *clip.Node(options), static_cast<float>(c.scale),
                              static_cast<float>(c.scale), rect);
    EXPECT_EQ(rect, c.expected) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
  }
}

// The second field begins exactly half a frame in, and its render time is moved back by that half.
// At 7 frames plus a half, field 2 is rendered at frame 7; one tick later it is rendered at frame
// 7 plus one tick. Times in the first half keep field 1 and are not moved.
TEST(SegmentRenderParams, DeinterlacingRendersTheFieldTheTimeFallsIn) {
  const TickTime frame = kFrameRate_VideoPAL.GetTicksPerFrame();
  struct Case {
    TickTime time;
    std::uint32_t field;
    TickTime renderedAt;
  } const cases[] = {{0, 1, 0},
                     {7 * frame, 1, 7 * frame},
                     {7 * frame + frame / 2, 2, 7 * frame},
                     {7 * frame + frame / 2 + 1, 2, 7 * frame + 1}};
  for (const Case& c : cases) {
    const auto params = Request([&](auto& s) {
                          s.time = c.time;
                          s.deinterlace = true;
                        }).BuildRenderParams();
    EXPECT_EQ(params.fieldPass, c.field) << c.time;
    EXPECT_EQ(params.frameStart, c.renderedAt) << c.time;
  }
  // Without a rate there is no half frame to go back by.
  const auto still = Request([&](auto& s) {
                       s.time = 3;
                       s.frameRate = kFrameRate_Zero;
                       s.deinterlace = true;
                     }).BuildRenderParams();
  EXPECT_EQ(still.fieldPass, 1u);
  EXPECT_EQ(still.frameStart, 3);

  // The segments' own field order replaces the request's unless they take any.
  for (auto [own, expected] : {std::pair{kFieldType_LowerFirst, 2u}, std::pair{kFieldType_Any, 1u}}) {
    auto* segments = new TestSegments;
    segments->field = own;
    const auto params = Request([&](auto& s) {
                          s.fieldType = 1;
                          s.segments = KWB::InterfaceRef<JQ::IVideoSegments>(segments);
                        }).BuildRenderParams();
    EXPECT_EQ(params.fieldType, expected);
    EXPECT_EQ(params.frameStart, expected == 2 ? frame / 2 : 0);
  }
}

// Counts its renders and returns one fixed hash whatever the time range or parameters. A frame put
// into the cache under that hash therefore matches any request made with this producer, and a
// count of zero shows that the cache served it.
class CachedProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  int renders = 0;
  std::int32_t Render(const YW::TickTimeRange&, const QV::RenderParams&, YW::VideoFrameRef& frame) override {
    ++renders;
    frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 720, 480);
    return 0;
  }
  com::GUID GetFrameHash(const YW::TickTimeRange&, const QV::RenderParams&) override {
    return {0xCAC11ED, 1, 2, {3}};
  }
};

// The cached pixel has alpha 128. Without compositing, its first channel stays 200 and its alpha
// 128; over black the channel becomes 200 * 128 / 255, about 100, and alpha becomes 255. The
// tolerance of 1 allows for rounding in the blend.
TEST(RenderSegment, ACachedProducerFrameIsConformedAndLaidOverBlack) {
  PQ::SharedVideoFrameCache::PurgeUnused();
  auto* producer = new CachedProducer;
  // The reference keeps the producer alive for the whole test, which is what lets the raw pointer
  // still be read for its render count after the requests are gone.
  QV::RenderableNodeProducerRef ref(producer);
  YW::VideoFrameRef cached = MakeFrame(kPixelFormat_BGRA_4444_8u, 720, 480);
  const std::uint8_t half[4] = {200, 100, 50, 128};
  framesmith_test::Fill(cached, half);
  cached->SetAlphaChannel(kAlphaChannel_Straight);
  cached->SetReadOnly(true);
  // The key must be the producer's own hash, or the lookup would miss and Render would run. The
  // empty range and parameters do no harm because the hash ignores them.
  PQ::SharedVideoFrameCache::InsertIntoCache(cached, producer->GetFrameHash({}, {}), 10);

  for (bool composite : {false, true}) {
    SCOPED_TRACE(composite);
    const RenderFrameRequest request = Request([&](auto& s) {
      s.producer = ref;
      s.compositeOnBlack = composite;
    });
    const YW::VideoFrameRef frame = QV::RenderSegment(request, request.GetRenderPixelFormat());
    ASSERT_TRUE(frame);
    EXPECT_EQ(producer->renders, 0);
    EXPECT_EQ(Row(frame, 5)[3], composite ? 255 : 128);
    EXPECT_NEAR(Row(frame, 5)[0], composite ? 100 : 200, 1);
  }
  EXPECT_THROW(QV::RenderSegment(Request(), kPixelFormat_Invalid), std::invalid_argument);
  PQ::SharedVideoFrameCache::PurgeUnused();
}

// Tells when a format can be taken from the media directly. The source offers 16-bit VUYA and one
// packed format, yet BGRA needs no processing although it is not in that list. The packed format
// passes only at the media's own size and with normal field dominance, while 16-bit VUYA passes
// even with dominance reversed. For generated media only BGRA passes, so the offered VUYA does
// need processing there.
TEST(MediaFormatNeedsProcessing, WhatTheMediaGivesAsItStands) {
  const PixelFormat packed601 = kPixelFormat_UYVY_422_8u_601;
  struct Case {
    const char* name;
    PixelFormat format;
    std::int32_t kind;
    bool reverseDominance;
    KWB::ParamRect output;
    bool expected;
  } const cases[] = {
      {"offered 16-bit VUYA despite reversed dominance",
       kPixelFormat_VUYA_4444_16u,
       2,
       true,
       {0, 0, 720, 480},
       false},
      {"BGRA always comes", kPixelFormat_BGRA_4444_8u, 2, false, {0, 0, 720, 480}, false},
      {"packed at the media's size", packed601, 2, false, {0, 0, 720, 480}, false},
      {"packed into another size", packed601, 2, false, {0, 0, 360, 240}, true},
      {"packed with reversed dominance", packed601, 2, true, {0, 0, 720, 480}, true},
      {"generated media: BGRA", kPixelFormat_BGRA_4444_8u, 1, false, {0, 0, 720, 480}, false},
      {"generated media: anything else", kPixelFormat_VUYA_4444_16u, 1, false, {0, 0, 720, 480}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaClip clip;
    clip.stream->kind = c.kind;
    clip.source->formats = {kPixelFormat_VUYA_4444_16u, packed601};
    JQ::ImportedVideoSegmentOptions options;
    options.reverseFieldDominance = c.reverseDominance;
    const RenderFrameRequest request = Request([&](auto& s) {
      // Both rectangles change together, so the smaller case differs from the media's size without
      // also asking for a scale between source and output.
      s.outputRect = c.output;
      s.sourceRect = c.output;
    });
    EXPECT_EQ(QV::MediaFormatNeedsProcessing(request, *clip.Node(options), c.format, 1.0), c.expected);
  }
}

// Image 1 is white, image 2 grey: the factory conforms them to each request.
KWB::InterfaceRef<YW::IVideoFrame> StatusImage(std::int32_t id) {
  YW::VideoFrameRef frame = MakeFrame(kPixelFormat_BGRA_4444_8u, 16, 16);
  const std::uint8_t level = id == 1 ? 255 : 128;
  const std::uint8_t pixel[4] = {level, level, level, 255};
  framesmith_test::Fill(frame, pixel);
  return frame;
}

// Sets up the status images, an empty cache and a render queue around each media test. The queue
// is shut down before the image factory is unregistered, and it is declared after the executors it
// was created with, so it is also released before they are destroyed.
class MediaSegment : public ::testing::Test {
 protected:
  void SetUp() override {
    PQ::SharedVideoFrameCache::PurgeUnused();
    QV::StaticImageFactory::Register(&StatusImage);
    queue = QV::RenderFrameQueue::Create(exec.Get());
  }
  void TearDown() override {
    queue->Shutdown();
    QV::StaticImageFactory::Register(nullptr);
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  // Builds the node from the clip at each call, so a test can change the clip's stream, media or
  // failure code between two renders. The flags are passed through by reference, and callers clear
  // them when they need to see what one render reported.
  YW::VideoFrameRef Render(const RenderFrameRequest& request, const QV::MediaRenderState& state,
                           QV::MediaRenderFlags& flags, PixelFormat format = kPixelFormat_BGRA_4444_8u) {
    return QV::RenderMediaSegment(request, clip.Node(), state, format, flags);
  }

  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<QV::RenderFrameQueue> queue;
  MediaClip clip;
};

// The status image is 16x16 BGRA, so a width of 360 and a VUYA format show that it was conformed
// to the media's size and the requested format. The offline picture's level of 128 tells it from
// image 1, which is 255. The empty list at the end shows that neither render asked the source for
// a frame.
TEST_F(MediaSegment, MissingMediaShowTheirStatusPictureAtTheMediaSize) {
  clip.stream->rect = {0, 0, 360, 240};
  QV::MediaRenderFlags flags{};
  clip.info->pending = [] { return true; };
  YW::VideoFrameRef pending = Render(Request(), {}, flags, kPixelFormat_VUYA_4444_8u);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->GetWidth(), 360);
  EXPECT_EQ(pending->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);

  clip.media = KWB::InterfaceRef<JQ::Deprecated::IMedia>(new stackroot_testing::Media({}));
  YW::VideoFrameRef offline = Render(Request(), {}, flags);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->GetHeight(), 240);
  EXPECT_EQ(Row(offline, 100)[0], 128);
  EXPECT_TRUE(clip.asked.empty());
}

// The first flag reports whether the result was written into the destination. It stays 0 with no
// destination, becomes 1 when the returned frame is the destination itself, and stays 0 when a
// read-only destination forces a separate frame.
TEST_F(MediaSegment, MediaFramesGoIntoTheDestinationOnlyWhenWritten) {
  const TickTime frame = kFrameRate_VideoPAL.GetTicksPerFrame();
  QV::MediaRenderState state;
  state.time = 3 * frame;
  state.rangeEnd = 50 * frame;
  const auto draft = Request([](auto& s) { s.renderQuality = kRenderQuality_Medium; });

  QV::MediaRenderFlags flags{};
  YW::VideoFrameRef alone = Render(draft, state, flags);
  ASSERT_TRUE(alone);
  EXPECT_EQ(Row(alone, 0)[0], 30);
  EXPECT_EQ(flags[0], 0);

  state.destination = MakeFrame(kPixelFormat_BGRA_4444_8u, 720, 480);
  flags = {};
  EXPECT_EQ(Render(draft, state, flags).Get(), state.destination.Get());
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(Row(state.destination, 479)[0], 30);

  // A destination that may not change is left alone and not reported written.
  state.destination = MakeFrame(kPixelFormat_BGRA_4444_8u, 720, 480);
  state.destination->SetReadOnly(true);
  // Clears the 1 left by the previous render; otherwise the check for 0 below could fail on a
  // stale value.
  flags = {};
  YW::VideoFrameRef readOnly = Render(draft, state, flags);
  EXPECT_NE(readOnly.Get(), state.destination.Get());
  EXPECT_EQ(flags[0], 0);

  // A failing read fails the segment with the source's own result.
  clip.failWith = -1234;
  // ADD_FAILURE does not throw, so it marks the test as failed only when the render returns
  // normally. An exception of another type passes this handler and is reported by the test
  // framework.
  try {
    Render(draft, state, flags);
    ADD_FAILURE() << "no exception";
  } catch (const QV::RenderRequestException& error) {
    EXPECT_EQ(error.Code(), -1234);
  }
}

TEST_F(MediaSegment, SequencesInsideEachOtherStopAtTheDepthLimit) {
  auto* segments = new TestSegments;
  KWB::InterfaceRef<JQ::IVideoSegments> nested(segments);
  clip.stream->segments = nested;
  QV::MediaRenderFlags flags{};

  // The request's own segments are not rendered as a nested sequence.
  const auto own = Request([&](auto& s) {
    s.segments = nested;
    s.renderFlags = 1;
  });
  ASSERT_TRUE(Render(own, {}, flags));
  // The count of frames asked for adds up over the test. This render reads the media once, so the
  // same count of 1 after the next render proves that the nested one read nothing.
  EXPECT_EQ(clip.asked.size(), 1u);

  // Other segments are: black here (they have no cutlist), without reading
  // the media.
  YW::VideoFrameRef black = Render(Request([](auto& s) { s.renderFlags = 1; }), {}, flags);
  ASSERT_TRUE(black);
  EXPECT_EQ(clip.asked.size(), 1u);

  // A sequence that shows itself through a clip would recurse: past the
  // limit its render fails.
  for (std::uint32_t depth : {QV::kMaxNestingDepth - 1, QV::kMaxNestingDepth}) {
    const auto deep = Request([&](auto& s) {
      s.renderFlags = 1;
      s.nestingDepth = depth;
    });
    if (depth < QV::kMaxNestingDepth) {
      EXPECT_TRUE(Render(deep, {}, flags));
      continue;
    }
    try {
      Render(deep, {}, flags);
      ADD_FAILURE() << "no exception";
    } catch (const QV::RenderRequestException& error) {
      EXPECT_EQ(error.Code(), QV::kRenderResult_Unavailable);
    }
  }
}

}  // namespace
