// The time blend source, its field samples and its compositing, on small
// frames of known values.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framesmith/Inc/FieldSources.h"
#include "framesmith/Inc/TimeBlend.h"
#include "framesmith/tests/SourceTestKit.h"

namespace framesmith_test {
namespace {

using Range = YW::TickTimeRange;
using Key = QV::FieldSampleKey;
const yulmediatypes::FrameRate k50{50, 1};
const TickTime kFrame = k50.GetTicksPerFrame();
constexpr auto kUpper = yulmediatypes::kFieldType_UpperFirst;
constexpr auto kLower = yulmediatypes::kFieldType_LowerFirst;

// Frame i of the input holds 20 + 40 i in every sample (row tags when
// asked).
QV::RenderableSourceRef Input(TestLeafSource** self, std::uint32_t fieldType = 0, bool rows = false) {
  return TestLeafSource::Create(
      k50, fieldType,
      [rows](std::int64_t i) { return TaggedFrame(8, 6, static_cast<std::uint8_t>(20 + 40 * i), rows); },
      self);
}

QV::RenderParams Request(yulmediatypes::RenderQuality quality, yulmediatypes::FrameRate rate = k50) {
  return VuyaRequest(8, 6, rate, quality);
}

YW::VideoFrameRef RenderAt(QV::IRenderableSource& source, const Range& times,
                           const QV::RenderParams& params) {
  YW::VideoFrameRef frame;
  source.Render(times, params, frame);
  return frame;
}

TEST(TimeBlendTest, BelowQualityThreeAndOnTheFrameGridTheTimeMixAnswers) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Input(&leaf);
  QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(input, {}, 1.0);
  QV::RenderableSourceRef mix = QV::RenderableSourceTimeMix::Create(input);
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  EXPECT_EQ(blend->GetFrameRate(rate), yulmediatypes::kFrameRate_Video1000);
  EXPECT_EQ(blend->GetFieldRate(rate), yulmediatypes::kFrameRate_Video1000);

  const Range between{kFrame / 4, kFrame / 4};
  const QV::RenderParams draft = Request(yulmediatypes::kRenderQuality_Medium);
  Range ours, theirs;
  blend->GetFieldTimes(between, draft, ours);
  mix->GetFieldTimes(between, draft, theirs);
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(RenderAt(*blend, between, draft).Get(), RenderAt(*mix, between, draft).Get());

  // On an input frame at normal speed: handed over, while the reported
  // times stay the request's.
  const QV::RenderParams high = Request(yulmediatypes::kRenderQuality_High);
  leaf->rendered.clear();
  const Range on{kFrame, kFrame};
  EXPECT_EQ(RenderAt(*blend, on, high).Get(), RenderAt(*input, on, high).Get());
  EXPECT_EQ(leaf->rendered.size(), 2u);
  blend->GetFieldTimes(between, high, ours);
  EXPECT_EQ(ours, between);
}

TEST(TimeBlendTest, NeighbourBlendsWeighTheTwoFramesAroundTheInstant) {
  // A 60 fps request a quarter of the way from frame 0 (20) to frame 1
  // (60): 30, through the cross-dissolve at 3 and 4, the accumulation at 5.
  for (auto quality : {yulmediatypes::kRenderQuality_High, yulmediatypes::kRenderQuality_Full,
                       yulmediatypes::kRenderQuality_FullLinear}) {
    TestLeafSource* leaf = nullptr;
    QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(Input(&leaf), {}, 1.0);
    const YW::VideoFrameRef frame =
        RenderAt(*blend, {kFrame / 4, kFrame / 4}, Request(quality, yulmediatypes::FrameRate{60, 1}));
    ASSERT_TRUE(frame);
    EXPECT_EQ(Row(frame, 3)[5], 30) << "quality " << quality;
    // Four wanted samples on two input frames: two renders.
    EXPECT_EQ(leaf->rendered.size(), 2u);
  }
}

// 60 fps asked of 50 fps at 0, an input instant: the blend would copy
// frame 0, so frame 0 itself is handed on where it is what a new output
// would be (format, size, shape, progressive, rows without padding, a
// format the image library mixes); else a new frame is blended.
TEST(TimeBlendTest, OnAnInputInstantAWholeFrameBlendHandsThatPictureOn) {
  constexpr auto kVuya = yulmediatypes::kPixelFormat_VUYA_4444_8u;
  constexpr auto kProgressive = yulmediatypes::kFieldType_Progressive;
  constexpr auto kSquare = yulmediatypes::kPixelAspectRatio_Square;
  struct Case {
    const char* name;
    yulmediatypes::PixelFormat format, next;  // frame 0's and the others'
    std::int32_t width, height;
    yulmediatypes::FieldType field;
    yulmediatypes::PixelAspectRatio aspect;
    bool handedOn;
    std::uint8_t last;  // the output's last sample
  } cases[] = {
      {"as the output", kVuya, kVuya, 8, 6, kProgressive, kSquare, true, 20},
      {"said interlaced", kVuya, kVuya, 8, 6, kUpper, kSquare, false, 20},
      {"another shape", kVuya, kVuya, 8, 6, kProgressive, yulmediatypes::kPixelAspectRatio_DVNTSC, false, 20},
      {"taller", kVuya, kVuya, 8, 7, kProgressive, kSquare, false, 20},
      {"padded rows", kVuya, kVuya, 7, 6, kProgressive, kSquare, false, 20},
      // The blend refuses these and writes black.
      {"unmixed format", yulmediatypes::kPixelFormat_ARGB_4444_8u, yulmediatypes::kPixelFormat_ARGB_4444_8u,
       8, 6, kProgressive, kSquare, false, 0},
      {"a neighbour of another format", kVuya, yulmediatypes::kPixelFormat_BGRA_4444_8u, 8, 6, kProgressive,
       kSquare, false, 0},
  };
  for (const Case& c : cases) {
    QV::RenderParams at60 = VuyaRequest(8, 6, {60, 1}, yulmediatypes::kRenderQuality_FullLinear);
    at60.pixelFormat = c.format;
    if (c.width == 7) at60.width = 7;
    QV::RenderableSourceRef input = TestLeafSource::Create(k50, 0, [&](std::int64_t i) {
      YW::VideoFrameRef frame = MakeFrame(i == 0 ? c.format : c.next, c.width, c.height, c.aspect);
      for (std::int32_t y = 0; y < c.height; ++y)
        std::fill_n(Row(frame, y), 4 * c.width, static_cast<std::uint8_t>(20 + 40 * i));
      frame->SetFieldType(c.field);
      return frame;
    });
    QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(input, {}, 1.0);
    const YW::VideoFrameRef frame = RenderAt(*blend, {0, 0}, at60);
    ASSERT_TRUE(frame) << c.name;
    EXPECT_EQ(frame.Get() == RenderAt(*input, {0, 0}, at60).Get(), c.handedOn) << c.name;
    EXPECT_EQ(frame->GetFieldType(), c.handedOn ? c.field : yulmediatypes::kFieldType_Progressive) << c.name;
    EXPECT_EQ(Row(frame, 5)[4 * at60.width - 1], c.last) << c.name;
  }
}

TEST(TimeBlendTest, InterlacedRequestsBlendEachFieldAroundItsOwnInstant) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(Input(&leaf), {}, 1.0);
  // Upper field a quarter past frame 0, lower three quarters past it.
  const YW::VideoFrameRef frame = RenderAt(*blend, {kFrame / 4, 3 * kFrame / 4},
                                           Request(yulmediatypes::kRenderQuality_FullLinear, {120, 1}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetFieldType(), kUpper);
  for (std::int32_t y = 0; y < 6; ++y) EXPECT_EQ(Row(frame, y)[5], y % 2 == 0 ? 30 : 50) << "row " << y;
}

TEST(TimeBlendTest, WindowsAccumulateTheFieldsInsideTheSpan) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(Input(&leaf), {}, 3.0);
  // Three input frames (20, 60, 100) in equal shares.
  const YW::VideoFrameRef frame = RenderAt(*blend, {0, 0}, Request(yulmediatypes::kRenderQuality_High));
  ASSERT_TRUE(frame);
  EXPECT_EQ(Row(frame, 2)[7], 60);
  EXPECT_EQ(leaf->rendered.size(), 3u);
  QV::SourcePrefetchList prefetches;
  blend->GetPrefetches({0, 0}, Request(yulmediatypes::kRenderQuality_High), prefetches);
  EXPECT_EQ(leaf->prefetched.size(), 3u);
}

// A still answers (0, 0) for every request, so a blend between two
// instants away from 0 finds no sample of its own: the nearest rendered
// picture stands in (the blend used to throw).
TEST(TimeBlendTest, AMissingNeighbourTakesTheNearestRenderedPicture) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef still = Input(&leaf);
  leaf->answer = [](const Range&) { return Range{0, 0}; };
  QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(still, {}, 1.0);
  YW::VideoFrameRef frame;
  ASSERT_NO_THROW(frame = RenderAt(*blend, {5 * kFrame + kFrame / 4, 5 * kFrame + kFrame / 4},
                                   Request(yulmediatypes::kRenderQuality_High, {60, 1})));
  ASSERT_TRUE(frame);
  EXPECT_EQ(Row(frame, 0)[1], 20);
  EXPECT_EQ(leaf->rendered.size(), 1u);
}

TEST(TimeBlendTest, DistributionSharesWholeFramesAndDeinterlacesTheOtherParity) {
  const TickTime t0 = 0, t1 = kFrame / 2;
  const YW::VideoFrameRef f = TaggedFrame(8, 6, 50, true);
  const QV::FetchedFieldSample interlaced{{t0, t1}, f, false};
  const QV::RenderParams params = Request(yulmediatypes::kRenderQuality_High);
  {
    QV::FieldSampleMap samples;
    QV::DistributeInputFrame({{t0, kUpper}, {t1, kLower}}, interlaced, params, samples);
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& [key, sample] : samples) {
      EXPECT_EQ(sample.frame.Get(), f.Get());
      EXPECT_EQ(sample.times, (Range{t0, t1}));
    }
  }
  {
    QV::FieldSampleMap samples;
    QV::DistributeInputFrame({{t1, kUpper}}, interlaced, params, samples);
    ASSERT_EQ(samples.size(), 2u);
    const QV::FetchedFieldSample& upper = samples.at({t1, kUpper});
    EXPECT_NE(upper.frame.Get(), f.Get());
    EXPECT_EQ(upper.frame.Get(), samples.at({t1, kLower}).frame.Get());
    EXPECT_EQ(upper.times, (Range{t1, t1}));
    EXPECT_EQ(Row(upper.frame, 0)[0], 51);  // the lower field's first line stands in
    EXPECT_EQ(Row(f, 0)[0], 50);            // and the rendered frame is untouched
  }
  {
    QV::FieldSampleMap samples;
    const QV::FetchedFieldSample progressive{{t0, t0}, f, false};
    QV::DistributeInputFrame({{t0, kUpper}, {t0, kLower}, {t1, kUpper}}, progressive, params, samples);
    EXPECT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples.count({t1, kUpper}), 0u);
  }
}

TEST(TimeBlendTest, OneInputRenderPerDistinctFrame) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Input(&leaf, 1);
  QV::FieldSampleMap samples;
  QV::GatherFieldSamples({{0, kUpper}, {kFrame / 2, kLower}, {kFrame / 2, kUpper}, {kFrame, kUpper}}, input,
                         Request(yulmediatypes::kRenderQuality_High), samples);
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{0, kFrame / 2}, {kFrame, kFrame + kFrame / 2}}));
  EXPECT_EQ(samples.size(), 4u);
}

// Blended frames reuse the buffers of earlier ones without zeroing them
// where the blend writes every byte. Where it cannot (a format the image
// library does not mix, the last row of an odd height's upper field), the
// frame is black as zeroed pixels, never an earlier picture.
TEST(TimeBlendTest, AReusedOutputBufferNeverShowsAnEarlierPicture) {
  const Range quarter{kFrame / 4, kFrame / 4};
  struct Case {
    const char* name;
    yulmediatypes::PixelFormat format;
    std::int32_t height;
    Range times;
    std::vector<std::int32_t> blackRows;
  } cases[] = {
      {"unmixed format", yulmediatypes::kPixelFormat_ARGB_4444_8u, 6, quarter, {0, 1, 2, 3, 4, 5}},
      {"odd height, fields", yulmediatypes::kPixelFormat_VUYA_4444_8u, 7, {kFrame / 4, 3 * kFrame / 4}, {6}},
  };
  for (const Case& c : cases) {
    const QV::RenderParams at60 = VuyaRequest(8, c.height, {60, 1}, yulmediatypes::kRenderQuality_FullLinear);
    // A bright blend of the same size first, released: its buffer is the
    // one the next blend takes.
    {
      QV::RenderableSourceRef bright = QV::RenderableSourceTimeBlend::Create(
          TestLeafSource::Create(
              k50, 0, [&](std::int64_t) { return TaggedFrame(8, c.height, 250); }, nullptr),
          {}, 1.0);
      ASSERT_EQ(Row(RenderAt(*bright, quarter, at60), 0)[0], 250) << c.name;
    }
    QV::RenderableSourceRef blend = QV::RenderableSourceTimeBlend::Create(
        TestLeafSource::Create(
            k50, 0,
            [&](std::int64_t i) {
              YW::VideoFrameRef frame = MakeFrame(c.format, 8, c.height);
              for (std::int32_t y = 0; y < c.height; ++y)
                std::fill_n(Row(frame, y), 32, static_cast<std::uint8_t>(20 + 40 * i));
              return frame;
            },
            nullptr),
        {}, 1.0);
    const YW::VideoFrameRef frame = RenderAt(*blend, c.times, at60);
    ASSERT_TRUE(frame) << c.name;
    for (std::int32_t y = 0; y < c.height; ++y) {
      const bool black = std::find(c.blackRows.begin(), c.blackRows.end(), y) != c.blackRows.end();
      const std::uint8_t* row = Row(frame, y);
      for (std::int32_t x = 0; x < 32; ++x) {
        if (black) {
          ASSERT_EQ(row[x], 0) << c.name << " row " << y << " byte " << x;
        } else {
          ASSERT_NE(row[x], 250) << c.name << " row " << y << " byte " << x;
        }
      }
    }
  }
}

// Sources are read over exactly the rows written; a sample smaller than
// what it is blended into is left out instead of read past its end (the
// blend read every source over the output's width and rows).
TEST(TimeBlendTest, CompositingAddressesFieldsAndLeavesOutSamplesTooSmall) {
  const QV::RenderParams params = Request(yulmediatypes::kRenderQuality_High);
  YW::VideoFrameRef out = TaggedFrame(8, 7, 0);
  const QV::FetchedFieldSample a{{0, 0}, TaggedFrame(8, 7, 20, true), false};
  const QV::FetchedFieldSample b{{0, 0}, TaggedFrame(8, 7, 60, true), false};
  QV::BlendTwoSamplesIntoField(a, b, 0.5f, out, params, QV::kLowerField);
  // Odd height: three rows a field; rows 1, 3, 5 written, the rest kept.
  const std::uint8_t want[7] = {0, 41, 0, 43, 0, 45, 0};
  for (std::int32_t y = 0; y < 7; ++y) EXPECT_EQ(Row(out, y)[0], want[y]) << "row " << y;

  struct Case {
    const char* name;
    QV::FetchedFieldSample small;
  } cases[] = {
      {"half height", {{0, 0}, TaggedFrame(8, 3, 200), true}},
      {"narrower", {{0, 0}, TaggedFrame(4, 7, 200), false}},
      {"shorter", {{0, 0}, TaggedFrame(8, 2, 200), false}},
  };
  for (const Case& c : cases) {
    YW::VideoFrameRef whole = TaggedFrame(8, 7, 0);
    QV::BlendTwoSamplesIntoFrame(c.small, b, 0.25f, whole, params);
    EXPECT_EQ(Row(whole, 6)[31], 60) << c.name;
    QV::FieldSampleMap samples{{{0, kUpper}, c.small}, {{0, kLower}, b}};
    YW::VideoFrameRef field = TaggedFrame(8, 7, 0);
    QV::AccumulateSamplesIntoFrame({{{0, kUpper}, 0.5}, {{0, kLower}, 0.5}, {{9, kLower}, 0.5}}, samples,
                                   field, params);
    EXPECT_EQ(Row(field, 6)[31], 30) << c.name;
  }
  YW::VideoFrameRef black = TaggedFrame(8, 6, 7);
  QV::AccumulateSamplesIntoField({{{1, kUpper}, 1.0}}, {}, black, params, QV::kUpperField);
  EXPECT_EQ(Row(black, 0)[2], 16);
  EXPECT_EQ(Row(black, 1)[2], 7);
  EXPECT_THROW(QV::BlendTwoSamplesIntoFrame({}, b, 0.5f, out, params), KWB::NullInterfaceException);
}

}  // namespace
}  // namespace framesmith_test
