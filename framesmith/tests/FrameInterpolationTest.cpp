/*
 * Tests how frames of imported clips are made when the output's rate, field order or speed differs
 * from the media's. A test sets up a clip, renders one time, and checks the pixels together with
 * the list of media times the source was asked for. The picture's grey level is ten times its
 * media frame number, so a level tells which frames were shown or mixed. The nested tests swap the
 * source for a sequence whose node notes its renders, and the last tests call the media frame step
 * directly. Lists are cleared before a render whose fetches are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Pictline/SharedVideoFrameCache.h"
#include "base/Clock.h"
#include "framesmith/Inc/BlendSamples.h"
#include "framesmith/Inc/FrameInterpolation.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/tests/PremultipliedJudges.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestNodes.h"
#include "framesmith/tests/TestSegments.h"

namespace {

using framesmith_test::MediaClip;
using framesmith_test::Row;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// Defaults to a progressive, full quality request at 29.97 fps. Against 25 fps media that rate
// puts most output times between media frames, which gives the renderer something to interpolate;
// a test that wants a plain frame passes the media's rate or a lower quality.
RenderFrameRequest Request(std::uint32_t fieldType = 0, RenderQuality quality = kRenderQuality_Full,
                           FrameRate rate = kFrameRate_VideoNTSC) {
  RenderFrameRequest::Setup setup;
  setup.frameRate = rate;
  setup.sourceRect = {0, 0, 720, 480};
  setup.outputRect = {0, 0, 720, 480};
  setup.requestedFormats = {kPixelFormat_BGRA_4444_8u};
  setup.renderQuality = quality;
  setup.fieldType = fieldType;
  setup.renderFlags = 0;
  return RenderFrameRequest(std::move(setup));
}

TEST(FieldProcessing, ModesFollowTheClipTheMediaAndTheDirection) {
  struct Case {
    const char* name;
    std::uint32_t output;
    FieldType media;
    // As the rows' names tell, 0 asks for nothing, 1 for interlaced frames, 2 for deinterlacing
    // and 3 for flicker removal.
    std::uint32_t processing;
    bool lowSpeed, reverseDominance;
    // A negative speed swaps the field order, as do media of the other order and reversed
    // dominance, and two swaps cancel: lower-first media played at -1 into output 1 give -1, no
    // processing. A direct-render source does not get the swap for reverse play.
    double speed;
    bool directRender;
    // -1 means no processing. The others come in pairs, the second being the same processing with
    // the field order swapped: 0 and 1 deinterlace, 3 and 4 interlace, 6 and 7 remove flicker. A
    // swap with nothing else asked is 2. In progressive output flicker removal stays at 6 even
    // with reversed dominance.
    std::int32_t mode;
  } const cases[] = {
      {"interlaced out, nothing asked", 1, kFieldType_Progressive, 0, false, false, 1, false, -1},
      {"low-speed deinterlace", 1, kFieldType_Progressive, 0, true, false, 1, false, 0},
      {"deinterlace option", 1, kFieldType_Progressive, 2, false, false, 1, false, 0},
      {"flicker removal", 1, kFieldType_Progressive, 3, false, false, 1, false, 6},
      {"flicker removal, reversed dominance", 1, kFieldType_Progressive, 3, false, true, 1, false, 7},
      {"interlace frames", 1, kFieldType_Progressive, 1, false, false, 1, false, 3},
      {"media of the other order", 1, kFieldType_LowerFirst, 0, false, false, 1, false, 2},
      {"other order, interlace frames", 1, kFieldType_LowerFirst, 1, false, false, 1, false, 4},
      {"other order, deinterlace", 1, kFieldType_LowerFirst, 2, false, false, 1, false, 1},
      {"same order made other by the clip", 1, kFieldType_UpperFirst, 0, false, true, 1, false, 2},
      {"media taking any order", 2, kFieldType_Any, 0, false, false, 1, false, -1},
      {"reverse play", 1, kFieldType_Progressive, 0, false, false, -1, false, 2},
      {"reverse play of a direct-render source", 1, kFieldType_Progressive, 0, false, false, -1, true, -1},
      {"reverse play, interlace frames", 1, kFieldType_Progressive, 1, false, false, -1, false, 4},
      {"reverse play undoes the order swap", 1, kFieldType_LowerFirst, 0, false, false, -1, false, -1},
      {"progressive out, nothing asked", 0, kFieldType_UpperFirst, 0, false, false, 1, false, -1},
      {"progressive out, interlace frames", 0, kFieldType_Progressive, 1, false, false, 1, false, 3},
      {"progressive out, interlace frames, reversed dominance", 0, kFieldType_Progressive, 1, false, true, 1,
       false, 4},
      {"progressive out, flicker removal", 0, kFieldType_Progressive, 3, false, true, 1, false, 6},
      {"progressive out, low speed", 0, kFieldType_Progressive, 0, true, false, 1, false, 0},
      {"progressive out, low speed, reverse", 0, kFieldType_Progressive, 0, true, false, -0.5, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaClip clip;
    clip.stream->field = c.media;
    JQ::ImportedVideoSegmentOptions options;
    options.fieldProcessing = c.processing;
    options.lowSpeedDeinterlace = c.lowSpeed;
    options.reverseFieldDominance = c.reverseDominance;
    EXPECT_EQ(QV::SelectFieldProcessing(Request(c.output), *clip.Node(options), 0, c.speed, c.directRender),
              c.mode);
  }
  MediaClip clip;
  // A negative third argument is refused with an exception, since a returned -1 already means no
  // processing.
  EXPECT_THROW(QV::SelectFieldProcessing(Request(), *clip.Node(), -1, 1.0, false), std::invalid_argument);

  JQ::ImportedVideoSegmentOptions reversed;
  reversed.reverseFieldDominance = true;
  const auto node = clip.Node(reversed);
  // Reversed dominance flips a definite order, upper to lower here, and leaves progressive alone.
  // Media that take any order get the third argument, and that is not flipped.
  EXPECT_EQ(QV::ResolveFieldType(*node, kFieldType_Any, kFieldType_LowerFirst), kFieldType_LowerFirst);
  EXPECT_EQ(QV::ResolveFieldType(*node, kFieldType_UpperFirst, kFieldType_UpperFirst), kFieldType_LowerFirst);
  EXPECT_EQ(QV::ResolveFieldType(*node, kFieldType_Progressive, kFieldType_UpperFirst),
            kFieldType_Progressive);
  EXPECT_EQ(QV::ResolveFieldType(*clip.Node(), kFieldType_LowerFirst, kFieldType_UpperFirst),
            kFieldType_LowerFirst);
}

class Interpolation : public ::testing::Test {
 protected:
  // A frame left in the shared cache by another test could be served without a render, and the
  // lists of asked times would then come out short.
  void SetUp() override { PQ::SharedVideoFrameCache::PurgeUnused(); }
  std::int32_t Render(const RenderFrameRequest& request, TickTime time, double speed, YW::VideoFrameRef& out,
                      JQ::ImportedVideoSegmentOptions options = {}) {
    // The range runs from 0 to 100 frames of 25 fps, four seconds. The tests that compute blend
    // samples themselves pass the same range, so the two have to change together.
    return QV::RenderImportedSegmentFrame(request, clip.Node(options), {0, 0, 720, 480},
                                          kPixelFormat_BGRA_4444_8u, time, 0,
                                          100 * kFrameRate_VideoPAL.GetTicksPerFrame(), speed, out);
  }
  MediaClip clip;
  const TickTime pal = kFrameRate_VideoPAL.GetTicksPerFrame();
  const TickTime ntsc = kFrameRate_VideoNTSC.GetTicksPerFrame();
};

TEST_F(Interpolation, TheMediaFrameItselfWhenNothingIsInterpolated) {
  struct Case {
    const char* name;
    FrameRate output;
    RenderQuality quality;
    FrameRate media;
    double speed;
    TickTime time;
    // The source is asked for the requested time as it stands, not for the start of the media
    // frame that holds it.
    TickTime asked;
    // In the draft quality row, 5 output frames last 5 x 1001 / 30000 = 0.1668 s, which is 4.17
    // media frames, so frame 4 is shown and its level is 40.
    std::uint8_t level;
  } const cases[] = {
      {"25 in 25", kFrameRate_VideoPAL, kRenderQuality_Full, kFrameRate_VideoPAL, 1,
       7 * kFrameRate_VideoPAL.GetTicksPerFrame(), 7 * kFrameRate_VideoPAL.GetTicksPerFrame(), 70},
      {"draft quality never interpolates", kFrameRate_VideoNTSC, kRenderQuality_Medium, kFrameRate_VideoPAL,
       1, 5 * kFrameRate_VideoNTSC.GetTicksPerFrame(), 5 * kFrameRate_VideoNTSC.GetTicksPerFrame(), 40},
      {"a still has no rate to interpolate from", kFrameRate_VideoNTSC, kRenderQuality_Full, kFrameRate_Zero,
       1, 12345, 12345, 0},
      {"half speed of 50 in 25", kFrameRate_VideoPAL, kRenderQuality_Full, kFrameRate_VideoPAL_HD, 0.5,
       3 * kFrameRate_VideoPAL_HD.GetTicksPerFrame(), 3 * kFrameRate_VideoPAL_HD.GetTicksPerFrame(), 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaClip fresh;
    clip.asked.clear();
    clip.stream->mediaRate = c.media;
    clip.stream->streamRate = c.media;
    JQ::ImportedVideoSegmentOptions blend;
    // Blending is switched on for each row, so a single fetch shows that the renderer found
    // nothing to blend. In the half speed row an output step of 1/25 s moves the media by 1/50 s,
    // exactly one frame at 50 fps.
    blend.frameBlend = true;
    YW::VideoFrameRef out;
    ASSERT_EQ(Render(Request(0, c.quality, c.output), c.time, c.speed, out, blend), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(clip.asked, std::vector<TickTime>{c.asked});
    EXPECT_EQ(Row(out, 10)[0], c.level);
  }

  // Speed 0 on the media's grid: the field of the time, whatever the
  // request says about deinterlacing.
  clip.asked.clear();
  clip.stream->mediaRate = kFrameRate_VideoPAL;
  YW::VideoFrameRef out;
  ASSERT_EQ(Render(Request(1), 4 * pal, 0.0, out), 0);
  EXPECT_EQ(clip.asked, std::vector<TickTime>{4 * pal});
  // The request asks for fielded output, yet the held frame stays progressive.
  EXPECT_EQ(out->GetFieldType(), kFieldType_Progressive);
}

TEST_F(Interpolation, BlendingMixesTheWeightedMediaFramesAroundTheTime) {
  clip.stream->mediaRate = kFrameRate_VideoPAL;
  clip.stream->streamRate = kFrameRate_VideoPAL;
  JQ::ImportedVideoSegmentOptions blend;
  blend.frameBlend = true;
  // 29 output frames are 24.19 media frames. Frame 25 has level 250, the last that fits a byte, so
  // much later times could not be checked by level.
  for (std::int64_t n : {0, 1, 7, 29}) {
    SCOPED_TRACE(n);
    clip.asked.clear();
    const TickTime time = n * ntsc;
    YW::VideoFrameRef out;
    ASSERT_EQ(Render(Request(), time, 1.0, out, blend), 0);
    // The samples are computed with the rates and range that Render uses. The test therefore
    // checks which frames are fetched and how they are mixed, and takes the choice of weights as
    // given.
    const QV::BlendSamples samples = QV::ComputeBlendSamples(1.0, kFrameRate_VideoPAL, false, time, 0,
                                                             100 * pal, kFrameRate_VideoNTSC, false);
    std::vector<TickTime> expectedTimes;
    double level = 0;
    // The renderer is expected to fetch the earlier samples from the last index down to 0 and then
    // the later ones upwards. The lists are compared in order, so the loops have to run the same
    // way.
    for (int i = samples.earlierCount - 1; i >= 0; --i) {
      // A sample with so small a weight is expected not to be fetched at all, so it goes into
      // neither the times nor the level.
      if (samples.earlierWeights[i] <= 0.0001) continue;
      // A sample may fall inside a media frame, while the blend asks the source for the frame's
      // start.
      expectedTimes.push_back(AlignToFrame(samples.earlierTimes[i], kFrameRate_VideoPAL));
      // Weight times level, summed: frames 5 and 6 weighed 0.25 and 0.75 would give 12.5 + 45 =
      // 57.5.
      level += samples.earlierWeights[i] * 10.0 *
               static_cast<double>(ToFrame64(samples.earlierTimes[i], kFrameRate_VideoPAL));
    }
    for (int i = 0; i < samples.laterCount; ++i) {
      if (samples.laterWeights[i] <= 0.0001) continue;
      expectedTimes.push_back(AlignToFrame(samples.laterTimes[i], kFrameRate_VideoPAL));
      level += samples.laterWeights[i] * 10.0 *
               static_cast<double>(ToFrame64(samples.laterTimes[i], kFrameRate_VideoPAL));
    }
    EXPECT_EQ(clip.asked, expectedTimes);
    EXPECT_NEAR(Row(out, 200)[1], level, 1.0);
    EXPECT_EQ(Row(out, 200)[3], 255);
  }
}

// The expected level of a blend at `time` of 25 fps media at 29.97 fps:
// each sample's straight grey `Level(frame)` weighed, as the blend does, by
// its weight and alpha `alpha` (over 255); also the times of the samples it
// takes.
template <class Level>
double BlendedLevel(TickTime time, std::uint8_t alpha, Level level, std::vector<TickTime>* times = nullptr) {
  const TickTime pal = kFrameRate_VideoPAL.GetTicksPerFrame();
  // Uses the range and rates of the fixture's Render, so that the samples are the ones the
  // renderer takes.
  const QV::BlendSamples samples = QV::ComputeBlendSamples(1.0, kFrameRate_VideoPAL, false, time, 0,
                                                           100 * pal, kFrameRate_VideoNTSC, false);
  double sum = 0;
  // Times are appended and the list is not cleared, so a caller can gather the samples of several
  // blends in one list.
  auto add = [&](TickTime at, double weight) {
    if (weight <= 0.0001) return;
    if (times) times->push_back(AlignToFrame(at, kFrameRate_VideoPAL));
    // Blended output is premultiplied, hence the factor of alpha over 255: a straight level of 100
    // at full weight and alpha 160 comes out as 62.7.
    sum += weight * level(ToFrame64(at, kFrameRate_VideoPAL)) * alpha / 255.0;
  };
  for (int i = samples.earlierCount - 1; i >= 0; --i) add(samples.earlierTimes[i], samples.earlierWeights[i]);
  for (int i = 0; i < samples.laterCount; ++i) add(samples.laterTimes[i], samples.laterWeights[i]);
  return sum;
}

// A blended frame of premultiplied media mixes the media's frames as they
// come out unblended: straight, un-premultiplied against the matte.
TEST_F(Interpolation, BlendsOfPremultipliedMediaMixTheirStraightFrames) {
  clip.stream->mediaRate = kFrameRate_VideoPAL;
  clip.stream->streamRate = kFrameRate_VideoPAL;
  clip.stream->alphaKind = kAlphaChannel_Premultiplied;
  clip.stream->matteColour = 0x808080;
  constexpr std::uint8_t kAlpha = 160;
  // Straight grey 10 n over the grey matte, premultiplied.
  const auto straight = [](std::int64_t n) { return static_cast<double>(10 * n); };
  clip.source->read = [&](TickTime time, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
    frame = framesmith_test::MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
    // Builds what such media store: colour times alpha plus matte times the rest. Frame 7 is (70 x
    // 160 + 128 x 95) / 255 = 91.6, stored as 92, while the blend has to work from the straight
    // 70.
    const double mixed =
        (straight(ToFrame64(time, kFrameRate_VideoPAL)) * kAlpha + 128.0 * (255 - kAlpha)) / 255.0;
    const auto level = static_cast<std::uint8_t>(std::lround(mixed));
    const std::uint8_t pixel[4] = {level, level, level, kAlpha};
    framesmith_test::Fill(frame, pixel);
    frame->SetAlphaChannel(kAlphaChannel_Premultiplied);
    return 0;
  };
  JQ::ImportedVideoSegmentOptions blend;
  blend.frameBlend = true;
  for (std::int64_t n : {1, 7, 29}) {
    SCOPED_TRACE(n);
    YW::VideoFrameRef out;
    ASSERT_EQ(Render(Request(), n * ntsc, 1.0, out, blend), 0);
    // The expected level is made from the straight greys alone, so a blend that took the stored
    // levels, with the matte still in them, would miss it.
    EXPECT_NEAR(Row(out, 200)[1], BlendedLevel(n * ntsc, kAlpha, straight), 1.0);
    EXPECT_EQ(Row(out, 200)[3], kAlpha);
  }
}

// A sequence's picture: opaque grey at ten times the 25 fps frame number of
// the time it is asked for, noting the times.
class LevelProducer
    : public YW::CountedObject<QV::IRenderableNodeProducer, QV::kIID_IRenderableNodeProducer> {
 public:
  // The lists belong to the node and are held by reference, so the node has to outlive its
  // producers. The fixture's nodeRef sees to that.
  LevelProducer(std::vector<TickTime>& asked, std::vector<std::uint32_t>& fields)
      : asked_(asked), fields_(fields) {}
  std::int32_t Render(const YW::TickTimeRange& times, const QV::RenderParams& params,
                      YW::VideoFrameRef& frame) override {
    asked_.push_back(times.first);
    fields_.push_back(params.showField());
    frame = framesmith_test::MakeFrame(params.pixelFormat, static_cast<std::int32_t>(params.width),
                                       static_cast<std::int32_t>(params.height), params.pixelAspectRatio);
    // The cast wraps above frame 25. A test at a later time, such as 40 output frames, about media
    // frame 33, can check the fields asked for but not the level.
    const auto level = static_cast<std::uint8_t>(10 * ToFrame64(times.first, kFrameRate_VideoPAL));
    const std::uint8_t pixel[4] = {level, level, level, 255};
    framesmith_test::Fill(frame, pixel);
    frame->SetFieldType(static_cast<FieldType>(params.fieldType));
    return 0;
  }
  // Built from the frame number and the width, so two times within one 25 fps frame share a hash
  // and can share a cached render. The field asked for is not part of it.
  com::GUID GetFrameHash(const YW::TickTimeRange& times, const QV::RenderParams& params) override {
    com::GUID hash;
    hash.data1 = 0x1E7E1000u;
    hash.data2 = static_cast<std::uint16_t>(ToFrame64(times.first, kFrameRate_VideoPAL));
    hash.data3 = static_cast<std::uint16_t>(params.width);
    return hash;
  }

 private:
  std::vector<TickTime>& asked_;
  std::vector<std::uint32_t>& fields_;
};
class LevelNode : public framesmith_test::TestNode {
 public:
  // Offers the producer face and not the prefetch one.
  LevelNode() : TestNode(true, false) {}
  com::GUID GetNodeID() const override {
    com::GUID id;
    id.data1 = 0x1E7E1001u;
    return id;
  }
  std::int32_t CreateProducer(QV::RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const QV::RenderParams&) override {
    // Producers made by this node write to the same two lists, so a test sees the renders of all
    // of them in one place.
    producer = QV::RenderableNodeProducerRef(new LevelProducer(asked, fields));
    return 0;
  }
  std::int32_t Prefetch(const YW::TickTimeRange&, const QV::RenderParams&,
                        std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>&) override {
    return 0;
  }
  std::vector<TickTime> asked;
  // The field each render was asked for (0: the whole frame).
  std::vector<std::uint32_t> fields;
};

// Segments a render request finds its cutlist in.
class ShownSegments : public framesmith_test::TestSegments {
 protected:
  void* Answer(const com::GUID& iid) override {
    // The cast to the interface comes before the conversion to void*, because the caller reads the
    // pointer back as that interface and the object's own address may differ from it. Other ids
    // get null.
    return iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown
               ? static_cast<JQ::IVideoSegments*>(this)
               : nullptr;
  }
};

// A clip of 25 fps media whose stream shows a sequence of one node, asked
// to blend.
class NestedBlend : public Interpolation {
 protected:
  void SetUp() override {
    Interpolation::SetUp();
    // The queue is created on exec and shut down in TearDown, which runs before the fixture's
    // members are destroyed, so exec is still there at that point.
    queue = QV::RenderFrameQueue::Create(exec.Get());
    auto* segments = new ShownSegments;
    shown = KWB::InterfaceRef<JQ::IVideoSegments>(segments);
    // One segment starting at 0 and 1000 frames long reaches far beyond the 100 frames that Render
    // uses, so the samples do not run off its end.
    segments->cutlist = framesmith_test::MakeCutlist({{0, 1000 * pal, 0, nodeRef}});
    clip.stream->segments = shown;
    clip.stream->mediaRate = kFrameRate_VideoPAL;
    clip.stream->streamRate = kFrameRate_VideoPAL;
    blend.frameBlend = true;
  }
  void TearDown() override {
    queue->Shutdown();
    // Purged again, so that the next test does not find frames rendered from this sequence.
    PQ::SharedVideoFrameCache::PurgeUnused();
  }
  // Members are initialised in this order and destroyed in reverse, so the clock exists for as
  // long as scopedClock refers to it.
  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  std::shared_ptr<QV::RenderFrameQueue> queue;
  // Has to be declared before nodeRef, which is initialised from it and owns the object. The plain
  // pointer stays for reading the node's lists.
  LevelNode* node = new LevelNode;
  const YW::RenderableNodeRef nodeRef{node};
  KWB::InterfaceRef<JQ::IVideoSegments> shown;
  JQ::ImportedVideoSegmentOptions blend;
};

// A clip whose stream shows a sequence blends that sequence's frames: each
// sample a nested render of its segments at the media's rate (never the
// stream's source), each media frame rendered once for all the blends that
// take it.
TEST_F(NestedBlend, EachSampleOfAShownSequenceIsANestedRenderOfItsSegments) {
  std::vector<TickTime> sampled;
  // Output frames 7 and 8 lie at 5.84 and 6.67 media frames, close enough for their blends to take
  // some of the same frames, which puts the render-once rule to the test.
  for (std::int64_t n : {7, 8, 29}) {
    SCOPED_TRACE(n);
    YW::VideoFrameRef out;
    ASSERT_EQ(Render(Request(), n * ntsc, 1.0, out, blend), 0);
    const double expected = BlendedLevel(
        n * ntsc, 255, [](std::int64_t f) { return 10.0 * static_cast<double>(f); }, &sampled);
    EXPECT_NEAR(Row(out, 200)[1], expected, 1.0);
  }
  EXPECT_TRUE(clip.asked.empty()) << "the stream's source is never read";
  std::sort(sampled.begin(), sampled.end());
  // unique drops neighbouring duplicates only, hence the sort before it.
  sampled.erase(std::unique(sampled.begin(), sampled.end()), sampled.end());
  // Sorted but not stripped of duplicates: a media frame rendered twice would make this list
  // longer than the expected one.
  std::vector<TickTime> rendered = node->asked;
  std::sort(rendered.begin(), rendered.end());
  EXPECT_EQ(rendered, sampled) << "every sample once";
}

// Media whose frames hold two fields, blended into interlaced frames: away
// from the range's ends each sample is one field of the shown sequence's
// frame, rendered as such; in the range's first two frames the whole frame
// is rendered and the field made from it.
TEST_F(NestedBlend, FieldsOfAShownSequenceAreRenderedAsFieldsAwayFromTheRangesEnds) {
  clip.stream->field = kFieldType_UpperFirst;
  clip.stream->fieldOrderKnown = true;
  struct Case {
    const char* name;
    TickTime time;
    bool wholeFrames;
  } const cases[] = {{"the range's first frame", 0, true}, {"the middle", 40 * ntsc, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node->fields.clear();
    // A frame cached in the first case could be reused in the second, and its render would then
    // not show in the list.
    PQ::SharedVideoFrameCache::PurgeUnused();
    YW::VideoFrameRef out;
    ASSERT_EQ(Render(Request(kFieldType_UpperFirst), c.time, 1.0, out, blend), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetFieldType(), kFieldType_UpperFirst);
    ASSERT_FALSE(node->fields.empty());
    // 0 stands for a whole frame and other values for a field. Checking both kinds against
    // opposite expectations also rules out a case that mixes them.
    const bool anyWhole = std::find(node->fields.begin(), node->fields.end(), 0u) != node->fields.end();
    const bool anyField = std::find_if(node->fields.begin(), node->fields.end(),
                                       [](std::uint32_t f) { return f != 0; }) != node->fields.end();
    EXPECT_EQ(anyWhole, c.wholeFrames);
    EXPECT_EQ(anyField, !c.wholeFrames);
  }
  EXPECT_TRUE(clip.asked.empty());
}

// python's exact fractions pick, for each output field, the nearest media
// field (the earlier one at exactly half way), and list the media frames
// the picks read: "one <t>" when both fields are one media frame's, else
// the frame of each pick.
const char* const kNearestFieldModel = R"(import sys
from fractions import Fraction as F
from math import ceil, floor
TPS = 254016000000
for line in open(sys.argv[1]):
    n, speed = line.split()
    n, speed = int(n), int(speed)
    t = F(n * 1001, 30000)
    g = F(1, 50)
    t2 = t + speed * g
    p1 = ceil(t / g - F(1, 2)) * g
    p2 = ceil(t2 / g - F(1, 2)) * g
    if p1 != p2 and (p1 * 25).denominator == 1 and p2 == p1 + g:
        print('one', int(p1 * TPS))
        continue
    picks = [p1] if p1 == p2 else [p1, p2]
    print(' '.join(str(int(floor(p * 25) * F(1, 25) * TPS)) for p in picks))
)";

TEST_F(Interpolation, NearestFieldsForwardAndReverseMatchAnExactModel) {
  int status = 0;
  std::string input;
  struct Pick {
    std::int64_t frame;
    int speed;
  };
  std::vector<Pick> picks;
  // The model's lines follow this order. For n = 1 the time is 0.0334 s, nearest to the field at
  // 0.04 s. Forwards the second field is at 0.06 s, in the same media frame, so frame 1 is read
  // once. Backwards it is at 0.02 s, in frame 0, so frames 1 and 0 are read.
  for (int speed : {1, -1}) {
    for (std::int64_t n = 1; n < 31; ++n) picks.push_back({n, speed});
  }
  for (const Pick& p : picks) input += std::to_string(p.frame) + " " + std::to_string(p.speed) + "\n";
  std::istringstream model(
      framesmith_test::RunPythonJudge("nearestfield", kNearestFieldModel, input, &status));
  ASSERT_EQ(status, 0);
  for (FieldType order : {kFieldType_UpperFirst, kFieldType_LowerFirst}) {
    SCOPED_TRACE(order);
    // The picks do not depend on the field order, so each order reads the same lines again from a
    // new stream.
    std::istringstream expected(model.str());
    // Source and stream take the 576-line size together, so media and output differ in height
    // here.
    clip.stream->rect = {0, 0, 720, 576};
    clip.source->bounds = {0, 0, 720, 576};
    clip.stream->field = order;
    clip.stream->fieldOrderKnown = true;
    for (const Pick& p : picks) {
      SCOPED_TRACE(p.frame * p.speed);
      std::string line;
      std::getline(expected, line);
      clip.asked.clear();
      YW::VideoFrameRef out;
      ASSERT_EQ(Render(Request(order), p.frame * ntsc, p.speed, out), 0);
      ASSERT_TRUE(out);
      std::ostringstream got;
      // The clip notes times and not how a frame was used, so the word is taken over from the
      // model and the comparison rests on the times after it.
      if (line.rfind("one", 0) == 0) got << "one ";
      for (std::size_t i = 0; i < clip.asked.size(); ++i) got << (i ? " " : "") << clip.asked[i];
      EXPECT_EQ(got.str(), line);
      EXPECT_EQ(out->GetFieldType(), order);
    }
  }
}

}  // namespace

namespace {

TEST(MediaFrame, AlphaFormatAndDirectRenderingFollowTheClipAndTheSource) {
  struct Case {
    const char* name;
    bool ignoreAlpha, invertAlpha, acceptNative;
    PixelFormat delivered;
    // The source paints alpha 100, so inverting gives 255 - 100 = 155 and ignoring gives 255.
    std::uint8_t alpha;
    PixelFormat expectedFormat;
  } const cases[] = {
      {"as it comes", false, false, false, kPixelFormat_BGRA_4444_8u, 100, kPixelFormat_BGRA_4444_8u},
      {"ignore alpha", true, false, false, kPixelFormat_BGRA_4444_8u, 255, kPixelFormat_BGRA_4444_8u},
      {"invert alpha", false, true, false, kPixelFormat_BGRA_4444_8u, 155, kPixelFormat_BGRA_4444_8u},
      {"ignore wins over invert", true, true, false, kPixelFormat_BGRA_4444_8u, 255,
       kPixelFormat_BGRA_4444_8u},
      {"another format is converted", false, false, false, kPixelFormat_VUYA_4444_8u, 100,
       kPixelFormat_BGRA_4444_8u},
      {"or kept when native formats are taken", false, false, true, kPixelFormat_VUYA_4444_8u, 100,
       kPixelFormat_VUYA_4444_8u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaClip clip;
    clip.alpha = 100;
    // Copied before the member is replaced and captured by value below; a lambda that reached it
    // through the clip would call itself without end.
    auto read = clip.source->read;
    clip.source->read = [&, read](TickTime time, const JQ::FrameFormat& asked, YW::VideoFrameRef& frame) {
      JQ::FrameFormat format = asked;
      // Overrides the format asked for, so the source delivers what the row says and the renderer
      // has to convert the frame or keep it.
      format.pixelFormat = c.delivered;
      return read(time, format, frame);
    };
    JQ::ImportedVideoSegmentOptions options;
    options.ignoreAlpha = c.ignoreAlpha;
    options.invertAlpha = c.invertAlpha;
    QV::MediaFrameOptions how;
    how.acceptNative = c.acceptNative;
    YW::VideoFrameRef out;
    ASSERT_EQ(QV::RenderMediaFrame(Request(), *clip.Node(options), {0, 0, 64, 32}, kPixelFormat_BGRA_4444_8u,
                                   0, kFieldType_Any, out, how),
              0);
    EXPECT_EQ(out->GetPixelFormat(), c.expectedFormat);
    EXPECT_EQ(out->GetWidth(), 64);
    // The frame kept in its native format is checked by format and width only.
    if (c.expectedFormat == kPixelFormat_BGRA_4444_8u) {
      EXPECT_NEAR(Row(out, 3)[3], c.alpha, 1);
    }
  }

  // A source that renders directly, or says so when asked for a frame, is
  // given a frame to render into.
  for (bool says : {false, true}) {
    SCOPED_TRACE(says);
    MediaClip clip;
    // The two rounds use different signals: first the source declares beforehand that it renders
    // directly, then it answers a fetch with a code that says so.
    clip.source->direct = !says;
    if (says) clip.failWith = QV::kSourceRendersDirectly;
    clip.source->renderInto = [](TickTime, const YW::VideoFrameRef& frame) {
      const std::uint8_t pixel[4] = {1, 2, 3, 4};
      framesmith_test::Fill(frame, pixel);
      return 0;
    };
    YW::VideoFrameRef out;
    ASSERT_EQ(QV::RenderMediaFrame(Request(), *clip.Node(), {0, 0, 64, 32}, kPixelFormat_BGRA_4444_8u, 0,
                                   kFieldType_Any, out),
              0);
    // One render is expected in both rounds, including the one in which a fetch was tried first.
    EXPECT_EQ(clip.source->renders, 1);
    EXPECT_EQ(Row(out, 0)[2], 3);
  }
}

// A premultiplied picture as a clip's source delivers it, read-only.
YW::VideoFrameRef PremultipliedFrame(const std::vector<std::uint8_t>& picture, int width, int height) {
  YW::VideoFrameRef frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, width, height);
  // The picture is packed, while a frame's rows may be longer than their pixels, so the copy goes
  // row by row.
  for (int y = 0; y < height; ++y)
    std::memcpy(Row(frame, y), picture.data() + static_cast<std::size_t>(y) * width * 4,
                static_cast<std::size_t>(width) * 4);
  frame->SetAlphaChannel(kAlphaChannel_Premultiplied);
  // Set after the pixels are written. The clip hands out this same frame, so the renderer must put
  // its straight version somewhere else.
  frame->SetReadOnly(true);
  return frame;
}

// Media whose alpha is premultiplied come out straight, against black as
// ffmpeg's unpremultiply gives it and against grey as numpy does, whether
// fetched or rendered by the source into a given frame; frames of straight
// or no alpha, or a clip that ignores alpha, pass as they are.
TEST(MediaFrame, PremultipliedMediaComeOutStraight) {
  const int width = 96, height = 54;
  struct Case {
    const char* name;
    std::uint32_t matte;
    bool direct;
  } const cases[] = {
      {"black", 0, false}, {"grey", 0x808080, false}, {"grey, rendered by the source", 0x808080, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte does for the three channels because the mattes in the table are grey.
    const std::uint8_t level = static_cast<std::uint8_t>(c.matte & 0xFF);
    const std::uint8_t matte[3] = {level, level, level};
    const std::vector<std::uint8_t> picture = framesmith_test::PremultipliedPicture(width, height, matte);
    const YW::VideoFrameRef stored = PremultipliedFrame(picture, width, height);
    MediaClip clip;
    clip.stream->alphaKind = kAlphaChannel_Premultiplied;
    clip.stream->matteColour = c.matte;
    clip.source->read = [&](TickTime, const JQ::FrameFormat&, YW::VideoFrameRef& frame) {
      // Delivers the stored frame itself and not a copy, which is why the test checks afterwards
      // that its bytes have not changed.
      frame = stored;
      return 0;
    };
    clip.source->direct = c.direct;
    // Copies the bytes and does not mark the frame as premultiplied, so here the stream's alpha
    // kind has to tell the renderer that a division is due.
    clip.source->renderInto = [&](TickTime, const YW::VideoFrameRef& frame) {
      for (int y = 0; y < height; ++y)
        std::memcpy(Row(frame, y), Row(stored, y), static_cast<std::size_t>(width) * 4);
      return 0;
    };
    YW::VideoFrameRef out;
    ASSERT_EQ(QV::RenderMediaFrame(Request(), *clip.Node(), {0, 0, width, height}, kPixelFormat_BGRA_4444_8u,
                                   0, kFieldType_Any, out),
              0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetAlphaChannel(), kAlphaChannel_Straight);
    EXPECT_EQ(framesmith_test::Packed(stored), std::string(picture.begin(), picture.end()))
        << "the source's frame is unchanged";
    const std::string name = std::string("media_unpremultiplied_") + (c.direct ? "direct" : "fetched");
    const int distance = c.matte == 0 ? framesmith_test::DistanceFromFfmpegUnpremultiply(
                                            picture, width, height, framesmith_test::Packed(out), name)
                                      : framesmith_test::DistanceFromNumpyUnpremultiply(
                                            picture, level, framesmith_test::Packed(out), name);
    // The lower bound is needed as well, since a negative distance would pass the upper one.
    EXPECT_GE(distance, 0);
    EXPECT_LE(distance, 1);
  }

  struct Kept {
    const char* name;
    AlphaChannel kind;
    bool ignoreAlpha;
  } const kept[] = {{"straight", kAlphaChannel_Straight, false},
                    {"no alpha", kAlphaChannel_None, false},
                    {"premultiplied, alpha ignored: made opaque only", kAlphaChannel_Premultiplied, true}};
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.name);
    MediaClip clip;
    clip.stream->alphaKind = k.kind;
    clip.alpha = 100;
    JQ::ImportedVideoSegmentOptions options;
    options.ignoreAlpha = k.ignoreAlpha;
    YW::VideoFrameRef delivered;
    auto read = clip.source->read;
    clip.source->read = [&, read](TickTime time, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      const std::int32_t result = read(time, format, frame);
      frame->SetAlphaChannel(k.kind);
      // Kept so that the result can be compared with the very frame that the source handed over.
      delivered = frame;
      return result;
    };
    YW::VideoFrameRef out;
    ASSERT_EQ(QV::RenderMediaFrame(Request(), *clip.Node(options), {0, 0, 64, 32}, kPixelFormat_BGRA_4444_8u,
                                   0, kFieldType_Any, out),
              0);
    // Time 0 is frame 0, so the colour is 0 and has to stay so while alpha becomes 255.
    if (k.ignoreAlpha) {
      EXPECT_EQ(Row(out, 0)[3], 255);
      EXPECT_EQ(Row(out, 0)[0], 0) << "the colour is not divided";
    } else {
      // The same object means that no copy was made and no pixel converted.
      EXPECT_EQ(out.Get(), delivered.Get());
    }
  }
}

TEST(MediaFrame, PulldownRemovalMergesTheFilmFrameThatStraddlesTwoVideoFrames) {
  MediaClip clip;
  clip.source->rate = kFrameRate_VideoNTSC;
  clip.source->cadence = kPulldownCadence_AA;
  clip.stream->field = kFieldType_LowerFirst;
  JQ::ImportedVideoSegmentOptions options;
  options.removePulldown = true;
  // Four film frames at 23.976 fps last as long as five video frames at 29.97, so eight film
  // frames cover two rounds of the cadence and should give two splits.
  int splits = 0;
  for (std::int64_t film = 0; film < 8; ++film) {
    SCOPED_TRACE(film);
    clip.asked.clear();
    YW::VideoFrameRef out;
    ASSERT_EQ(
        QV::RenderMediaFrame(Request(), *clip.Node(options), {0, 0, 720, 480}, kPixelFormat_BGRA_4444_8u,
                             film * kFrameRate_23976.GetTicksPerFrame(), kFieldType_LowerFirst, out),
        0);
    // The media are lower field first, but a film frame put back together from its fields is
    // progressive.
    EXPECT_EQ(out->GetFieldType(), kFieldType_Progressive);
    ASSERT_GE(clip.asked.size(), 1u);
    if (clip.asked.size() == 2) {
      ++splits;
      // The later video frame is read first and the one just before it second.
      EXPECT_EQ(clip.asked[1], clip.asked[0] - kFrameRate_VideoNTSC.GetTicksPerFrame());
    }
  }
  EXPECT_EQ(splits, 2) << "one film frame in four straddles two video frames";
}

}  // namespace
