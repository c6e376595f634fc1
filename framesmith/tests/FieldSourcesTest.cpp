// How the per-frame sources ask their input, what they answer and which
// frames they hand on, on small tagged frames.
#include <gtest/gtest.h>

#include "framesmith/Inc/FieldSources.h"
#include "framesmith/tests/SourceTestKit.h"

namespace framesmith_test {
namespace {

using Range = YW::TickTimeRange;
const yulmediatypes::FrameRate k25{25, 1};
const TickTime kFrame = k25.GetTicksPerFrame();
// Half a frame, the distance between the two field times. In a range, first is the time of the
// upper field and second that of the lower, so {0, kField} is upper first and {kField, 0} lower
// first.
const TickTime kField = kFrame / 2;

// A leaf at 25 fps of `fieldType` making 8 x 6 frames tagged with their
// index (each row's first sample adds the row).
QV::RenderableSourceRef Leaf(std::uint32_t fieldType, TestLeafSource** self, std::int32_t width = 8,
                             std::int32_t height = 6) {
  // The pointer stored through self does not own the leaf. Tests use it to read the recorded
  // requests, so the source holding the leaf must outlive that use.
  return TestLeafSource::Create(
      k25, fieldType,
      [=](std::int64_t index) {
        // Frame 0 is tagged 10, frame 1 is 20, and row 1 of frame 2 starts with 31, so one sample
        // names both the frame and the line it came from. The tag is a byte: indexes above 24
        // would wrap.
        YW::VideoFrameRef frame =
            TaggedFrame(width, height, static_cast<std::uint8_t>(10 * index + 10), true);
        // Marks the frame with the same order the leaf declares, so a source sees one answer
        // whether it looks at the input or at the frame.
        frame->SetFieldType(static_cast<yulmediatypes::FieldType>(fieldType));
        return frame;
      },
      self);
}

// The default size equals the leaf's frames, so no scaling is involved unless a test passes
// another size.
QV::RenderParams Small(std::uint32_t width = 8, std::uint32_t height = 6) {
  return VuyaRequest(width, height, k25);
}

YW::VideoFrameRef RenderAt(QV::IRenderableSource& source, const Range& times,
                           const QV::RenderParams& params) {
  // Stays empty when the source delivers nothing, which the pulldown test checks for.
  YW::VideoFrameRef frame;
  source.Render(times, params, frame);
  return frame;
}

Range TimesOf(QV::IRenderableSource& source, const Range& requested, const QV::RenderParams& params) {
  Range out;
  source.GetFieldTimes(requested, params, out);
  return out;
}

// Reads the one sample per row that includes the row number.
std::uint8_t FirstSample(const YW::VideoFrameRef& frame, std::int32_t row) { return Row(frame, row)[0]; }

TEST(FieldSourcesTest, EveryCreatorAnswersItsIdsAndThrowsWithoutAnInput) {
  // Creating a source with an empty input has to succeed; the exception is due only when a call
  // needs the input.
  struct Case {
    const char* name;
    QV::RenderableSourceRef source;
    const com::GUID& id;
  } cases[] = {
      {"deinterlace", QV::RenderableSourceDeinterlace::Create({}), QV::kCLSID_RenderableSourceDeinterlace},
      {"field reverse", QV::RenderableSourceFieldReverse::Create({}),
       QV::kCLSID_RenderableSourceFieldReverse},
      {"reverse fields", QV::RenderableSourceReverseFields::Create({}),
       QV::kCLSID_RenderableSourceReverseFields},
      {"interlace consecutive", QV::RenderableSourceInterlaceConsecutive::Create({}),
       QV::kCLSID_RenderableSourceInterlaceConsecutive},
      {"remove flicker", QV::RenderableSourceRemoveFlicker::Create({}),
       QV::kCLSID_RenderableSourceRemoveFlicker},
      {"pulldown", QV::RenderableSourcePulldownRemoval::Create({}, yulmediatypes::kPulldownCadence_AA),
       QV::kCLSID_RenderableSourcePulldownRemoval},
      {"scaler", QV::RenderableSourceScaler::Create({}), QV::kCLSID_RenderableSourceScaler},
      {"time mix", QV::RenderableSourceTimeMix::Create({}), QV::kCLSID_RenderableSourceTimeMix},
  };
  const QV::RenderParams params = Small();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.source);
    // The interface, the class's own id and the base interface must all lead to the same object.
    for (const com::GUID* id : {&QV::kIID_IRenderableSource, &c.id, &KWB::kIID_KWBUnknown}) {
      void* object = nullptr;
      EXPECT_EQ(c.source->QueryInterface(*id, &object), 0);
      EXPECT_EQ(object, c.source.Get());
      // A successful query adds a reference for the caller. Giving it back must leave one, the
      // reference held by the table.
      EXPECT_EQ(static_cast<QV::IRenderableSource*>(object)->Release(), 1);
    }
    // Starts from a non-null value to show that a refused query clears the pointer and does not
    // merely leave it alone.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.source->QueryInterface(YW::kIID_IVideoFrame, &object), KWB::kResult_NoInterface);
    EXPECT_EQ(object, nullptr);
    Range out;
    QV::SourcePrefetchList prefetches;
    YW::VideoFrameRef frame;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    // Two different times, so the sources take their interlaced path where they have one.
    const Range at{0, kField};
    // The pulldown and interlace-consecutive sources answer field times
    // without their input.
    if (c.id != QV::kCLSID_RenderableSourcePulldownRemoval &&
        c.id != QV::kCLSID_RenderableSourceInterlaceConsecutive) {
      EXPECT_THROW(c.source->GetFieldTimes(at, params, out), KWB::NullInterfaceException);
    }
    EXPECT_THROW(c.source->GetPrefetches(at, params, prefetches), KWB::NullInterfaceException);
    EXPECT_THROW(c.source->Render(at, params, frame), KWB::NullInterfaceException);
    EXPECT_THROW(c.source->GetFrameRate(rate), KWB::NullInterfaceException);
    EXPECT_THROW(c.source->GetFieldRate(rate), KWB::NullInterfaceException);
  }
}

TEST(FieldSourcesTest, DeinterlaceKeepsProgressiveFramesAndReportsProgressiveTimes) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Leaf(0, &leaf);
  // Replaces the leaf's answer about field times. For a request at 10 it gives two instants, 20
  // and 21, as an interlaced input would, and otherwise a single one.
  leaf->answer = [](const Range& r) { return r.first == 10 ? Range{20, 21} : Range{r.first, r.first}; };
  QV::RenderableSourceRef source = QV::RenderableSourceDeinterlace::Create(input);
  // The input's {20, 21} is reduced to its first time for both fields, because the result is
  // progressive.
  EXPECT_EQ(TimesOf(*source, {10, 11}, Small()), (Range{20, 20}));
  const YW::VideoFrameRef direct = RenderAt(*input, {kFrame, kFrame}, Small());
  // Comparing pointers shows that nothing was copied. It depends on the leaf returning the same
  // object when the same frame is asked for again.
  EXPECT_EQ(RenderAt(*source, {kFrame, kFrame}, Small()).Get(), direct.Get());
}

TEST(FieldSourcesTest, DeinterlaceRebuildsTheEarlierField) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef source = QV::RenderableSourceDeinterlace::Create(Leaf(1, &leaf));
  // One instant is requested, yet the leaf must be asked for both of its field times, {0, kField},
  // as checked at the end.
  const YW::VideoFrameRef frame = RenderAt(*source, {0, 0}, Small());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_Progressive);
  // Upper rows 0, 2, 4 kept (10, 12, 14); lower rows the mean of their
  // neighbours, the last one its one neighbour.
  const std::uint8_t want[6] = {10, 11, 12, 13, 14, 14};
  // Row 1 is (10 + 12) / 2 = 11 and row 3 is (12 + 14) / 2 = 13, the values the input had as well.
  // Row 5 shows the rebuilding: 15 in the input, 14 after copying row 4.
  for (std::int32_t y = 0; y < 6; ++y) EXPECT_EQ(FirstSample(frame, y), want[y]) << "row " << y;
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{0, kField}}));
}

TEST(FieldSourcesTest, FieldReverseSwapsLinesOnlyForInterlacedRequests) {
  TestLeafSource* leaf = nullptr;
  // A lower-first leaf, the opposite of the upper-first request made further down.
  QV::RenderableSourceRef input = Leaf(2, &leaf);
  QV::RenderableSourceRef source = QV::RenderableSourceFieldReverse::Create(input);
  const YW::VideoFrameRef progressive = RenderAt(*source, {kFrame, kFrame}, Small());
  EXPECT_EQ(progressive.Get(), RenderAt(*input, {kFrame, kFrame}, Small()).Get());
  // The first recorded entry belongs to the source under test; the direct render that followed
  // added a second one.
  EXPECT_EQ(leaf->rendered.front(), (Range{kFrame, kFrame}));

  // Drops the entries of the progressive part so the next comparison sees only the interlaced
  // request.
  leaf->rendered.clear();
  const YW::VideoFrameRef reversed = RenderAt(*source, {0, kField}, Small());
  // The request {0, kField} reaches the input with its times exchanged, which is the lower-first
  // order the leaf has.
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{kField, 0}}));
  EXPECT_EQ(reversed->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
  // Each pair of lines changes places: 10, 11 becomes 11, 10, and so on down the frame.
  const std::uint8_t want[6] = {11, 10, 13, 12, 15, 14};
  for (std::int32_t y = 0; y < 6; ++y) EXPECT_EQ(FirstSample(reversed, y), want[y]) << "row " << y;
  // The caller sees times in the order it asked for; the exchange stays between the source and its
  // input.
  EXPECT_EQ(TimesOf(*source, {0, kField}, Small()), (Range{0, kField}));
}

TEST(FieldSourcesTest, ReverseFieldsAsksTheOtherWayRoundAndNeverCopies) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Leaf(1, &leaf);
  QV::RenderableSourceRef source = QV::RenderableSourceReverseFields::Create(input);
  const YW::VideoFrameRef frame = RenderAt(*source, {kField, 0}, Small());
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{0, kField}}));
  // Unlike the field reverse source, only the times are exchanged. The lines stay where they are,
  // so the input's own frame object is handed on.
  EXPECT_EQ(frame.Get(), RenderAt(*input, {0, kField}, Small()).Get());
  // The times are turned round on the way to the input and its answer is turned back, so the
  // caller gets its own order.
  EXPECT_EQ(TimesOf(*source, {kField, 0}, Small()), (Range{kField, 0}));
  QV::SourcePrefetchList prefetches;
  source->GetPrefetches({kField, 0}, Small(), prefetches);
  // Prefetches must carry the same exchanged times as the render, or the input would prepare a
  // different request.
  EXPECT_EQ(leaf->prefetched, (std::vector<Range>{{0, kField}}));
}

TEST(FieldSourcesTest, InterlaceConsecutiveAsksForTheDoubledInstants) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef source = QV::RenderableSourceInterlaceConsecutive::Create(Leaf(0, &leaf));
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  // The input's 25 frames per second are counted as fields, so two input frames make one output
  // frame and a field lasts half a frame.
  EXPECT_EQ(source->GetFieldRate(rate).GetTicksPerFrame(), kField);
  // Upper first: one field after the aligned time, whatever the input has.
  EXPECT_EQ(TimesOf(*source, {kFrame + 7, kFrame + 7 + kField}, Small()), (Range{kFrame, kFrame + kField}));
  // Lower first is aligned in the same way, with the order of the two times kept.
  EXPECT_EQ(TimesOf(*source, {kFrame + kField, kFrame}, Small()), (Range{kFrame + kField, kFrame}));
  // A single instant is aligned to a field and not to a whole frame: kField + 3 becomes kField,
  // not 0.
  EXPECT_EQ(TimesOf(*source, {kField + 3, kField + 3}, Small()), (Range{kField, kField}));

  // An output time t is read from the input at 2t. The fields at kFrame and kFrame + kField = 1.5
  // kFrame therefore come from 2 kFrame and 3 kFrame, each asked for as a progressive frame.
  const YW::VideoFrameRef woven = RenderAt(*source, {kFrame, kFrame + kField}, Small());
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{2 * kFrame, 2 * kFrame}, {3 * kFrame, 3 * kFrame}}));
  // Upper lines of frame 2 (30), lower lines of frame 3 (40).
  const std::uint8_t want[6] = {30, 41, 32, 43, 34, 45};
  for (std::int32_t y = 0; y < 6; ++y) EXPECT_EQ(FirstSample(woven, y), want[y]) << "row " << y;

  leaf->rendered.clear();
  // With equal times there is nothing to weave: one input render, and row 1 reads 31, so the odd
  // lines come from frame 2 as well.
  const YW::VideoFrameRef single = RenderAt(*source, {kFrame, kFrame}, Small());
  EXPECT_EQ(leaf->rendered.size(), 1u);
  EXPECT_EQ(FirstSample(single, 1), 31);
}

TEST(FieldSourcesTest, RemoveFlickerAlwaysMakesAFilteredProgressiveTimedFrame) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Leaf(1, &leaf);
  QV::RenderableSourceRef source = QV::RenderableSourceRemoveFlicker::Create(input);
  // Both times collapse to the earlier instant, even for a lower-first request.
  EXPECT_EQ(TimesOf(*source, {kField, 0}, Small()), (Range{0, 0}));
  const YW::VideoFrameRef filtered = RenderAt(*source, {0, kField}, Small());
  // On this even ramp the filter gives back the input's values, so the separate object is what
  // shows that a new frame was made.
  EXPECT_NE(filtered.Get(), RenderAt(*input, {0, kField}, Small()).Get());
  // Rows 10..15: (a + 2b + c + 2) / 4 with the edge rows repeated.
  const std::uint8_t want[6] = {10, 11, 12, 13, 14, 15};
  for (std::int32_t y = 0; y < 6; ++y) EXPECT_EQ(FirstSample(filtered, y), want[y]) << "row " << y;
  // Away from the first sample each row holds the plain tag, and a constant column must stay
  // constant: (10 + 20 + 10 + 2) / 4 = 10.
  EXPECT_EQ(Row(filtered, 2)[4], 10);
}

TEST(FieldSourcesTest, PulldownRemovalRendersOneOrTwoInputFrames) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = TestLeafSource::Create(
      yulmediatypes::kFrameRate_VideoNTSC, 1,
      [](std::int64_t i) { return TaggedFrame(8, 6, static_cast<std::uint8_t>(10 * i + 10), true); }, &leaf);
  QV::RenderableSourceRef source =
      QV::RenderableSourcePulldownRemoval::Create(input, yulmediatypes::kPulldownCadence_AA);
  // A film frame lasts 1.25 video frames, so film frame 2 starts at 2.5 video frames, inside video
  // frame 2.
  const TickTime film = yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
  const TickTime video = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  // The earlier of the two times decides and is rounded down to a film frame. Here film / 2 lies
  // in frame 0, so both fields report 0.
  EXPECT_EQ(TimesOf(*source, {film + 5, film / 2}, Small()), (Range{0, 0}));
  EXPECT_EQ(TimesOf(*source, {2 * film + 9, 3 * film}, Small()), (Range{2 * film, 2 * film}));

  // Film frame 0 lies whole in video frame 0: passed through.
  const YW::VideoFrameRef whole = RenderAt(*source, {film, 0}, Small());
  EXPECT_EQ(whole.Get(), RenderAt(*input, {0, 0}, Small()).Get());
  // Film frame 2 (C) straddles video frames 2 and 3: frame 3 first, then 2.
  leaf->rendered.clear();
  const YW::VideoFrameRef merged = RenderAt(*source, {2 * film, 2 * film}, Small());
  ASSERT_EQ(leaf->rendered.size(), 2u);
  // The times are turned back into frame numbers, so the check is on which video frame was asked
  // for and in what order.
  EXPECT_EQ(yulmediatypes::ToFrame64(leaf->rendered[0].first, yulmediatypes::kFrameRate_VideoNTSC), 3);
  EXPECT_EQ(yulmediatypes::ToFrame64(leaf->rendered[1].first, yulmediatypes::kFrameRate_VideoNTSC), 2);
  // Upper lines come from video frame 3 (tag 40) and lower lines from video frame 2 (30 plus row
  // 1), the two halves of film frame C.
  EXPECT_EQ(FirstSample(merged, 0), 40);
  EXPECT_EQ(FirstSample(merged, 1), 31);
  QV::SourcePrefetchList prefetches;
  source->GetPrefetches({2 * film, 2 * film}, Small(), prefetches);
  ASSERT_EQ(leaf->prefetched.size(), 2u);
  // Prefetches name the same two frames in the same order as the render, here at their exact start
  // times.
  EXPECT_EQ(leaf->prefetched[0].first, 3 * video);
  EXPECT_EQ(leaf->prefetched[1].first, 2 * video);

  // No earlier frame: nothing, and no exception.
  TestLeafSource* gappy = nullptr;
  // Only video frame 2 is missing. Frame 3 can still be made, so the source holds one half of the
  // film frame when the other fails to arrive.
  QV::RenderableSourceRef holes = TestLeafSource::Create(
      yulmediatypes::kFrameRate_VideoNTSC, 1,
      [](std::int64_t i) { return i == 2 ? YW::VideoFrameRef() : TaggedFrame(8, 6, 1); }, &gappy);
  QV::RenderableSourceRef broken =
      QV::RenderableSourcePulldownRemoval::Create(holes, yulmediatypes::kPulldownCadence_AA);
  EXPECT_FALSE(RenderAt(*broken, {2 * film, 2 * film}, Small()));
}

TEST(FieldSourcesTest, ScalerPicksTheNearestField) {
  // The result is 1 for the upper field, 2 for the lower and 0 when both times are equal. At the
  // same distance the earlier field wins: at 50, {0, 100} gives upper and {100, 0} gives lower. In
  // the last case the distance to the first time is larger than a signed 64-bit value can hold, so
  // a plain subtraction would overflow and could pick the wrong field.
  struct Case {
    Range times;
    TickTime t;
    std::uint32_t field;
  } cases[] = {
      {{0, 100}, 50, 1},
      {{100, 0}, 50, 2},
      {{0, 100}, 80, 2},
      {{0, 100}, 10, 1},
      {{100, 0}, 90, 1},
      {{7, 7}, 7, 0},
      {{yulmediatypes::kTime_Invalid + 1, 0}, INT64_MAX, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QV::RenderableSourceScaler::NearestField(c.times, c.t), c.field) << c.times.first << " " << c.t;
}

TEST(FieldSourcesTest, ScalerKeepsFittingFramesAndCopiesTheRest) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef input = Leaf(1, &leaf);
  QV::RenderableSourceRef source = QV::RenderableSourceScaler::Create(input);
  // Same size, aspect and order: the same object.
  EXPECT_EQ(RenderAt(*source, {0, kField}, Small()).Get(), RenderAt(*input, {0, kField}, Small()).Get());
  // An odd interlaced request is served one line taller; a progressive one
  // keeps its height.
  EXPECT_EQ(RenderAt(*source, {0, kField}, Small(8, 5))->GetHeight(), 6);
  // Both times fall on the second field, so one field is picked and the result is a progressive
  // frame of exactly the requested height.
  const YW::VideoFrameRef progressive = RenderAt(*source, {kField, kField}, Small(8, 5));
  EXPECT_EQ(progressive->GetHeight(), 5);
  EXPECT_EQ(progressive->GetFieldType(), yulmediatypes::kFieldType_Progressive);
  // Another pixel aspect: copied.
  QV::RenderParams wide = Small();
  // Size and times still fit; the aspect alone forces the copy.
  wide.pixelAspectRatio = yulmediatypes::PixelAspectRatio{4, 3};
  const YW::VideoFrameRef copied = RenderAt(*source, {0, kField}, wide);
  EXPECT_NE(copied.Get(), RenderAt(*input, {0, kField}, Small()).Get());
  EXPECT_EQ(copied->GetPixelAspectRatio(), wide.pixelAspectRatio);
  // Below quality 3 a sequence-sized frame at the request's times stays.
  QV::RenderParams draft = Small(4, 3);
  draft.sequenceWidth = 8;
  draft.sequenceHeight = 6;
  draft.quality = yulmediatypes::kRenderQuality_Medium;
  EXPECT_EQ(RenderAt(*source, {0, kField}, draft)->GetWidth(), 8);
  // From this quality on, the exact size is required, so the same request now yields a frame 4
  // wide.
  draft.quality = yulmediatypes::kRenderQuality_High;
  EXPECT_EQ(RenderAt(*source, {0, kField}, draft)->GetWidth(), 4);
  // At quality 5 the fields are copied one by one into the float working
  // format.
  draft.quality = yulmediatypes::kRenderQuality_FullLinear;
  const YW::VideoFrameRef full = RenderAt(*source, {0, kField}, draft);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->GetWidth(), 4);
  EXPECT_EQ(full->GetPixelFormat(), yulmediatypes::kPixelFormat_BGRP_4444_32f_Linear);
}

TEST(FieldSourcesTest, ScalerTimesBelowFullHeight) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef source = QV::RenderableSourceScaler::Create(Leaf(1, &leaf));
  QV::RenderParams full = Small();
  QV::RenderParams half = Small(4, 3);
  // The vertical ratio, 3 lines of 6. At this height one field is enough, and the source answers
  // with single instants.
  half.serviceValue2 = 0.5;
  // At full height both fields are needed, so a single requested instant is widened to the input's
  // pair of field times.
  EXPECT_EQ(TimesOf(*source, {0, 0}, full), (Range{0, kField}));
  EXPECT_EQ(TimesOf(*source, {0, 0}, half), (Range{0, 0}));
  // Rounded down to the second field at kField, not to the start of the frame.
  EXPECT_EQ(TimesOf(*source, {kField + 1, kField + 1}, half), (Range{kField, kField}));
  EXPECT_EQ(TimesOf(*source, {kField, 0}, half), (Range{kField, 0}));
  // The same request depends on the height: at half height the caller's order is kept, at full
  // height the input's own upper-first order is returned.
  EXPECT_EQ(TimesOf(*source, {kField, 0}, full), (Range{0, kField}));
}

TEST(FieldSourcesTest, TimeMixRendersEachFieldInstantFromQualityThree) {
  TestLeafSource* leaf = nullptr;
  QV::RenderableSourceRef source = QV::RenderableSourceTimeMix::Create(Leaf(0, &leaf));
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
  EXPECT_EQ(source->GetFrameRate(rate), k25);
  // Exact times pass through at any quality.
  const YW::VideoFrameRef exact = RenderAt(*source, {kFrame, kFrame}, Small());
  EXPECT_EQ(leaf->rendered.size(), 1u);
  // Time kFrame is leaf frame 1 with tag 20, so row 1 reads 21.
  EXPECT_EQ(FirstSample(exact, 1), 21);

  // The two field times lie a whole input frame apart, so each field has its own input frame.
  const Range between{kFrame, 2 * kFrame};
  QV::RenderParams draft = Small();
  draft.quality = yulmediatypes::kRenderQuality_Medium;
  leaf->rendered.clear();
  // Below quality 3 the second time is dropped and one input frame fills all the lines, saving a
  // render.
  EXPECT_EQ(TimesOf(*source, between, draft), (Range{kFrame, kFrame}));
  EXPECT_EQ(FirstSample(RenderAt(*source, between, draft), 0), 20);
  EXPECT_EQ(leaf->rendered.size(), 1u);

  // Clears the draft render, so the list below holds only the two renders of the mix.
  leaf->rendered.clear();
  EXPECT_EQ(TimesOf(*source, between, Small()), (Range{kFrame, 2 * kFrame}));
  const YW::VideoFrameRef mixed = RenderAt(*source, between, Small());
  // The second time is rendered before the first, each as a progressive request.
  EXPECT_EQ(leaf->rendered, (std::vector<Range>{{2 * kFrame, 2 * kFrame}, {kFrame, kFrame}}));
  EXPECT_EQ(FirstSample(mixed, 0), 20);
  // Upper lines come from frame 1 (20) and lower lines from frame 2 (30 plus row 1).
  EXPECT_EQ(FirstSample(mixed, 1), 31);

  TestLeafSource* interlaced = nullptr;
  QV::RenderableSourceRef ntsc = QV::RenderableSourceTimeMix::Create(TestLeafSource::Create(
      yulmediatypes::kFrameRate_VideoNTSC, 1, [](std::int64_t) { return TaggedFrame(8, 6, 1); },
      &interlaced));
  // For an interlaced input the reported rate differs from the input's frame rate, while the
  // progressive leaf above kept its 25.
  EXPECT_EQ(ntsc->GetFrameRate(rate), yulmediatypes::kFrameRate_VideoNTSC_HD);
}

}  // namespace
}  // namespace framesmith_test
