/*
 * Checks the two video stream leaves, RenderableVideoSource and RenderableGetVideoSource, against
 * a PatternVideoStream whose frames, rates and failures the test sets and whose received calls it
 * reads back. A test builds a stream, wraps it with VideoSource or GetVideoSource, asks for field
 * times or a rendered frame, then looks at the result and at what the stream recorded. Stored
 * frames are marked read-only and shared with the stream, so several tests also check that they
 * come through unchanged. Field times and alpha arithmetic are judged outside the C++ code, by
 * Python, ffmpeg and numpy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "Stackroot/testing/PatternVideoStream.h"
#include "TestFrames.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/tests/PremultipliedJudges.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::PremultipliedPicture;
using framesmith_test::Request;
using framesmith_test::Row;
using framesmith_test::ToGbrap;
using JQ::testing::PatternVideoStream;
using yulmediatypes::FrameRate;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

// Four bytes a pixel with alpha last, which FrameOf's row copy and the pixel checks on index 3
// rely on.
constexpr yulmediatypes::PixelFormat kBGRA = yulmediatypes::kPixelFormat_BGRA_4444_8u;

// The rate given here is the stream's own. The rate it is interpreted at goes to VideoSource
// separately, so the two can differ. Field types come in as plain numbers so that the table of
// streams below can hold them.
KWB::InterfaceRef<PatternVideoStream> Stream(FrameRate rate, std::uint32_t fieldType,
                                             std::uint32_t streamField) {
  KWB::InterfaceRef<PatternVideoStream> stream(new PatternVideoStream);
  stream->rate = rate;
  stream->fieldType = static_cast<yulmediatypes::FieldType>(fieldType);
  stream->streamFieldType = static_cast<yulmediatypes::FieldType>(streamField);
  return stream;
}
// The new reference points at the same object, so whatever the source asks of the stream can be
// read from the test's own reference afterwards. A null reference stays null.
KWB::InterfaceRef<JQ::Deprecated::IVideoSource> AsStream(const KWB::InterfaceRef<PatternVideoStream>& s) {
  return KWB::InterfaceRef<JQ::Deprecated::IVideoSource>(s.Get());
}

// An alpha of 1 leaves colours alone and stamps the frame straight; 2 says the stream is
// premultiplied against the matte, which rendering then undoes. The rate and field type are those
// of the interpretation and may disagree with the stream's.
QV::RenderableSourceRef VideoSource(const KWB::InterfaceRef<PatternVideoStream>& stream, FrameRate rate,
                                    std::uint32_t fieldType, std::uint32_t alpha = 1, std::uint32_t matte = 0,
                                    bool ignore = false, bool invert = false) {
  QV::RenderableSourceRef source;
  QV::RenderableVideoSource::Create(source, AsStream(stream), {}, alpha, matte, ignore, invert, rate,
                                    fieldType, yulmediatypes::kPixelAspectRatio_Square);
  return source;
}

// Create takes the matte before the alpha here, the reverse of the video source. The fixed 11, 22,
// true and 1.5 come back in the recorded draw as clipIn, clipOut, pulldown and speed.
QV::RenderableSourceRef GetVideoSource(const KWB::InterfaceRef<PatternVideoStream>& stream,
                                       std::uint32_t alpha = 1, std::uint32_t matte = 0) {
  QV::RenderableSourceRef source;
  QV::RenderableGetVideoSource::Create(source, AsStream(stream), {}, 11, 22, matte, alpha, false, false, true,
                                       1.5);
  return source;
}

// The field instants of both stream leaves over a table of streams and
// requests, judged by a python3 model of the alignment in exact fractions.
TEST(RenderableSource, FieldTimesMatchFractionsModel) {
  struct Stream_ {
    const char* kind;  // "video" or "getvideo"
    TickTime ticks;    // ticks per frame of the interpretation (video) or stream
    TickTime streamTicks;
    std::uint32_t fieldType, streamField;
    bool video1000;
    std::uint32_t sourceKind;
  };
  // The model repeats the tick rate as 254016000000, so a PAL frame is 10160640000 ticks and an
  // NTSC frame 8475667200, both whole numbers.
  const TickTime pal = kTicksPerSecond / 25;
  const TickTime ntsc = FrameRate(30000, 1001).GetTicksPerFrame();
  // Field type 4 makes the video leaf fall back on the stream's own field type. The 1001-tick rows
  // have an odd frame length: with fields it is rounded up to 1002, so that a field is a whole 501
  // ticks. The row with 0 ticks has no frame grid and must answer zero for both instants, as a
  // source of kind 1 does.
  const std::vector<Stream_> streams = {
      {"video", pal, pal, 0, 0, false, 0},    {"video", pal, pal, 1, 1, false, 0},
      {"video", pal, pal, 2, 2, false, 0},    {"video", pal, pal, 4, 2, false, 0},
      {"video", pal, pal, 4, 0, false, 0},    {"video", 1001, 1001, 1, 1, false, 0},
      {"video", 1001, 1001, 2, 0, false, 0},  {"video", ntsc, ntsc, 4, 1, false, 0},
      {"video", pal, pal, 1, 1, true, 0},     {"video", pal, pal, 1, 1, false, 1},
      {"video", 0, pal, 0, 0, false, 0},      {"getvideo", pal, pal, 0, 0, false, 0},
      {"getvideo", pal, pal, 2, 2, false, 0}, {"getvideo", ntsc, ntsc, 1, 1, false, 0},
      {"getvideo", pal, pal, 4, 4, false, 0}, {"getvideo", pal, pal, 1, 1, true, 0},
      {"getvideo", pal, pal, 1, 1, false, 1},
  };
  // The seed is fixed and the raw generator output is used without a distribution, so each run
  // makes the same requests.
  std::mt19937_64 random(64);
  std::ostringstream lines;
  for (const Stream_& s : streams) {
    auto stream = Stream(FrameRate::Create(s.streamTicks), s.fieldType, s.streamField);
    stream->video1000 = s.video1000;
    stream->sourceKind = s.sourceKind;
    const bool video = std::string(s.kind) == "video";
    QV::RenderableSourceRef source =
        video ? VideoSource(stream, FrameRate::Create(s.ticks), s.fieldType) : GetVideoSource(stream);
    for (int i = 0; i < 12; ++i) {
      const TickTime t = static_cast<TickTime>(random() % (10 * static_cast<std::uint64_t>(kTicksPerSecond)));
      const TickTime d = static_cast<TickTime>(random() % static_cast<std::uint64_t>(pal));
      // The requests take turns at equal, rising and falling instants. The order matters: it picks
      // which field comes first in the get-video leaf, and in the video leaf when its field type
      // is 4.
      const YW::TickTimeRange requested = i % 3 == 0   ? YW::TickTimeRange{t, t}
                                          : i % 3 == 1 ? YW::TickTimeRange{t, t + d}
                                                       : YW::TickTimeRange{t + d, t};
      YW::TickTimeRange out{};
      source->GetFieldTimes(requested, Request(), out);
      // Inputs and answer go on one line, in the exact order in which the model unpacks them; a
      // new column has to be added in both places.
      lines << s.kind << ' ' << s.ticks << ' ' << s.streamTicks << ' ' << s.fieldType << ' ' << s.streamField
            << ' ' << s.video1000 << ' ' << s.sourceKind << ' ' << requested.first << ' ' << requested.second
            << ' ' << out.first << ' ' << out.second << '\n';
    }
  }
  // The model floors the earlier instant to the frame grid, then adds one field to the second
  // instant (mode 1) or to the first (mode 2). For PAL with field type 1, a request at 1.5 frames
  // floors to 10160640000 and gives 10160640000 and 15240960000. Equal instants with field type 4
  // over a fielded stream use a grid of half a frame, so that request would stay at 1.5 frames.
  // Fractions keep the halves exact.
  const std::string model = R"(
import sys
from fractions import Fraction as F
TPS = 254016000000
bad = 0
for line in open(sys.argv[1]):
    kind, ticks, sticks, ft, sft, v1000, skind, a, b, o1, o2 = line.split()
    ticks, sticks, ft, sft, v1000, skind, a, b = int(ticks), int(sticks), int(ft), int(sft), int(v1000), int(skind), F(int(a)), F(int(b))
    order = 1 if a < b else 2 if a > b else 0
    t = min(a, b)
    ms = F(TPS, 1000)
    if kind == 'video':
        frame = F(ticks)
        if ft in (1, 2) and ticks % 2 == 1:
            frame += 1
        if v1000:
            frame = ms
        eff = sft if ft == 4 else ft
        field = ms if v1000 else (frame / 2 if eff in (1, 2, 4) else frame)
        still = skind == 1 or frame == 0
        grid = frame / 2 if (ft == 4 and sft in (1, 2, 4) and a == b) else frame
        mode = order if ft == 4 else ft
    else:
        still = skind == 1
        frame = ms if v1000 else F(sticks)
        field = ms if v1000 else (frame / 2 if ft in (1, 2) else frame)
        grid = frame
        mode = order
    if still:
        want = (0, 0)
    else:
        t = (t // grid) * grid
        want = [t, t]
        if mode == 1: want[1] = t + field
        if mode == 2: want[0] = t + field
    if (F(int(o1)), F(int(o2))) != (F(want[0]), F(want[1])):
        bad += 1
        print('mismatch', line.strip(), 'want', want[0], want[1])
print('ok' if bad == 0 else 'bad')
)";
  // Starts as a failure, so a judge that sets no status cannot pass.
  int status = -1;
  const std::string verdict =
      framesmith_test::RunPythonJudge("source_field_times", model, lines.str(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(verdict, "ok\n");
}

TEST(RenderableSource, InterpretedRateRetimesTheFetch) {
  // 25 fps over a 50 fps stream: the request at 1 s (frame 25) shows the
  // stream's frame 25, at 0.5 s.
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL_HD, 0, 0);
  stream->frames = {MakeFrame(kBGRA, 8, 8)};
  QV::RenderableSourceRef source = VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0);
  YW::VideoFrameRef frame;
  source->Render({kTicksPerSecond, kTicksPerSecond}, Request(), frame);
  ASSERT_TRUE(frame);
  // The format is asked for at the request's own time; just the fetch is moved to the stream's
  // clock.
  EXPECT_EQ(stream->formatTimes, std::vector<TickTime>{kTicksPerSecond});
  EXPECT_EQ(stream->fetchTimes, std::vector<TickTime>{kTicksPerSecond / 2});
}

TEST(RenderableSource, FailingStreamLeavesAsRenderRequestException) {
  // The top bit is set, so the code is negative as a signed 32-bit result.
  const std::int32_t code = static_cast<std::int32_t>(0xA00F0007u);
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  stream->failure = code;
  for (const QV::RenderableSourceRef& source :
       {VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0), GetVideoSource(stream)}) {
    // Starts out holding a frame, because the check after the catch needs something that can be
    // released.
    YW::VideoFrameRef frame = MakeFrame(kBGRA, 4, 4);
    try {
      source->Render({0, 0}, Request(), frame);
      // Reached only when Render returns normally, which would otherwise let the test pass without
      // checking the code.
      ADD_FAILURE() << "no exception";
    } catch (const QV::RenderRequestException& e) {
      EXPECT_EQ(e.Code(), code);
    }
    EXPECT_FALSE(frame) << "the frame held before is released";
  }
  // A stream without the source face, and a source without a stream.
  QV::RenderableSourceRef none = VideoSource({}, yulmediatypes::kFrameRate_VideoPAL, 0);
  YW::TickTimeRange out{};
  // With no stream behind it, the source throws on a field-time query instead of answering with an
  // empty range.
  EXPECT_THROW(none->GetFieldTimes({0, 0}, Request(), out), KWB::NullInterfaceException);
}

TEST(RenderableSource, FacesAndCounts) {
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  QV::RenderableSourceRef source = VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0);
  void* face = nullptr;
  for (const com::GUID& iid :
       {QV::kIID_IRenderableSource, QV::RenderableVideoSource::kClassID, KWB::kIID_KWBUnknown}) {
    ASSERT_EQ(source->QueryInterface(iid, &face), 0);
    EXPECT_EQ(face, source.Get());
    // QueryInterface has added a reference to the one that source holds, so giving it back must
    // leave exactly 1.
    EXPECT_EQ(source->Release(), 1);
  }
  EXPECT_EQ(source->QueryInterface(QV::RenderableGetVideoSource::kClassID, &face), KWB::kResult_NoInterface);
  // The pointer still held the last face found in the loop, so this shows that a refused query
  // clears it.
  EXPECT_EQ(face, nullptr);
  QV::RenderableSourceRef self;
  EXPECT_EQ(source->GetSelfReference(self).Get(), source.Get());
}

TEST(RenderableSource, PixelAspectRestampedOnACopyOnly) {
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  YW::VideoFrameRef stored = MakeFrame(yulmediatypes::kPixelFormat_VUYA_4444_8u, 8, 8);
  // Read-only stands for a frame the stream still owns: restamping it in place would change what
  // later fetches see.
  stored->SetReadOnly(true);
  stream->frames = {stored};
  YW::VideoFrameRef frame;
  VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0)->Render({0, 0}, Request(), frame);
  // Comparing addresses proves that no copy was made, which equal pixels would not.
  EXPECT_EQ(frame.Get(), stored.Get()) << "a frame at the interpreted aspect is passed on";

  QV::RenderableSourceRef wide;
  const yulmediatypes::PixelAspectRatio anamorphic{4, 3};
  QV::RenderableVideoSource::Create(wide, AsStream(stream), {}, 1, 0, false, false,
                                    yulmediatypes::kFrameRate_VideoPAL, 0, anamorphic);
  wide->Render({0, 0}, Request(), frame);
  ASSERT_TRUE(frame);
  EXPECT_NE(frame.Get(), stored.Get());
  EXPECT_EQ(frame->GetPixelAspectRatio(), anamorphic);
  EXPECT_EQ(stored->GetPixelAspectRatio(), yulmediatypes::kPixelAspectRatio_Square);
}

// The bytes are packed, width * 4 to a row, and must cover the full height. Rows are copied one at
// a time because the frame's own row spacing need not match. The alpha stamp goes on before the
// frame is made read-only.
YW::VideoFrameRef FrameOf(const std::vector<std::uint8_t>& bytes, int width, int height) {
  YW::VideoFrameRef frame = MakeFrame(kBGRA, width, height);
  for (int y = 0; y < height; ++y)
    std::memcpy(Row(frame, y), bytes.data() + static_cast<std::size_t>(y) * width * 4,
                static_cast<std::size_t>(width) * 4);
  frame->SetAlphaChannel(yulmediatypes::kAlphaChannel_Premultiplied);
  frame->SetReadOnly(true);
  return frame;
}

TEST(RenderableSource, PremultipliedAgainstBlackMatchesFfmpeg) {
  const int width = 96, height = 54;
  const std::uint8_t black[3] = {0, 0, 0};
  const std::vector<std::uint8_t> picture = PremultipliedPicture(width, height, black);
  for (const char* kind : {"video", "getvideo"}) {
    auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
    YW::VideoFrameRef stored = FrameOf(picture, width, height);
    stream->frames = {stored};
    QV::RenderParams p = Request();
    p.width = width;
    p.height = height;
    // Alpha 2 on both leaves, with the default matte of 0, which is black.
    const QV::RenderableSourceRef source = std::string(kind) == "video"
                                               ? VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0, 2)
                                               : GetVideoSource(stream, 2);
    YW::VideoFrameRef frame;
    source->Render({0, 0}, p, frame);
    ASSERT_TRUE(frame);
    // Once the premultiplication is undone the stamp must say so, or a later stage would undo it a
    // second time.
    EXPECT_EQ(frame->GetAlphaChannel(), yulmediatypes::kAlphaChannel_Straight);
    EXPECT_EQ(Packed(stored), std::string(picture.begin(), picture.end()))
        << "the stream's frame is unchanged";

    const int distance = framesmith_test::DistanceFromFfmpegUnpremultiply(
        picture, width, height, Packed(frame), std::string("premultiplied_") + kind);
    EXPECT_GE(distance, 0) << kind;
    // One step of difference per byte is allowed for rounding; the check above rejects a negative
    // result.
    EXPECT_LE(distance, 1) << kind;
  }
}

TEST(RenderableSource, PremultipliedAgainstGreyMatchesNumpy) {
  const int width = 64, height = 33;
  // The three channels are equal, so the matte 0x808080 reads the same in either channel order.
  const std::uint8_t grey[3] = {0x80, 0x80, 0x80};
  const std::vector<std::uint8_t> picture = PremultipliedPicture(width, height, grey);
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  stream->frames = {FrameOf(picture, width, height)};
  QV::RenderParams p = Request();
  YW::VideoFrameRef frame;
  VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0, 2, 0x808080)->Render({0, 0}, p, frame);
  ASSERT_TRUE(frame);
  const int distance =
      framesmith_test::DistanceFromNumpyUnpremultiply(picture, 0x80, Packed(frame), "unpremultiplied_grey");
  EXPECT_GE(distance, 0);
  EXPECT_LE(distance, 1);
}

TEST(RenderableSource, AlphaSwitchesAndStamping) {
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  YW::VideoFrameRef stored = MakeFrame(kBGRA, 2, 1);
  // In memory order this is blue 10, green 20, red 30, alpha 40.
  const std::uint8_t pixel[4] = {10, 20, 30, 40};
  framesmith_test::Fill(stored, pixel);
  stored->SetAlphaChannel(yulmediatypes::kAlphaChannel_Straight);
  stored->SetReadOnly(true);
  stream->frames = {stored};
  QV::RenderParams p = Request();
  YW::VideoFrameRef frame;
  // Ignore alpha: opaque, nothing undone (the configured premultiplication
  // is skipped).
  VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0, 2, 0, true, false)->Render({0, 0}, p, frame);
  EXPECT_EQ(Row(frame, 0)[3], 255);
  // Dividing by the alpha would have given 10 * 255 / 40, about 64, so an unchanged 10 shows that
  // the step was skipped.
  EXPECT_EQ(Row(frame, 0)[0], 10);
  // Invert, then undo against black.
  VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0, 2, 0, false, true)->Render({0, 0}, p, frame);
  // 255 - 40. The inverted alpha is also the divisor for the colour below, so the inversion has to
  // come first.
  EXPECT_EQ(Row(frame, 0)[3], 215);
  EXPECT_EQ(Row(frame, 0)[0], 12);  // 10 * 255 / 215
  EXPECT_EQ(Row(stored, 0)[3], 40) << "the stream's frame is unchanged";
  // A straight frame takes the configured channel from the video source,
  // keeps its own in the get-video source.
  stored->SetReadOnly(false);
  // The stored frame now carries no alpha stamp, so the straight stamp checked below can come only
  // from the source's setting.
  stored->SetAlphaChannel(yulmediatypes::kAlphaChannel_None);
  stored->SetReadOnly(true);
  VideoSource(stream, yulmediatypes::kFrameRate_VideoPAL, 0, 1)->Render({0, 0}, p, frame);
  EXPECT_EQ(frame->GetAlphaChannel(), yulmediatypes::kAlphaChannel_Straight);
}

TEST(RenderableSource, GetVideoDrawsIntoAFrameForTheRequest) {
  auto stream = Stream(yulmediatypes::kFrameRate_VideoPAL, 0, 0);
  // The stream offers a single format to draw in, and the frame made for the request has to take
  // it.
  stream->customFormats = {yulmediatypes::kPixelFormat_VUYA_4444_8u};
  QV::RenderableSourceRef source = GetVideoSource(stream);
  QV::RenderParams p = Request();
  p.width = 32;
  p.height = 18;
  p.pixelAspectRatio = {4, 3};
  YW::VideoFrameRef frame;
  source->Render({100, 200}, p, frame);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetWidth(), 32);
  EXPECT_EQ(frame->GetHeight(), 18);
  EXPECT_EQ(frame->GetPixelAspectRatio(), p.pixelAspectRatio);
  EXPECT_EQ(frame->GetPixelFormat(), yulmediatypes::kPixelFormat_VUYA_4444_8u) << "the nearest format drawn";
  // The request runs forward from 100 to 200, which means the upper field comes first; the draw
  // below gets the same choice as field 1.
  EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
  ASSERT_EQ(stream->draws.size(), 1u);
  const PatternVideoStream::Draw& d = stream->draws[0];
  // The draw receives the request's own start. GetFieldTimes would have floored 100 ticks to frame
  // start 0 at this rate.
  EXPECT_EQ(d.time, 100);
  EXPECT_EQ(d.clipIn, 11);
  EXPECT_EQ(d.clipOut, 22);
  EXPECT_EQ(d.field, 1);
  EXPECT_FALSE(d.progressive);
  EXPECT_TRUE(d.pulldown);
  EXPECT_EQ(d.speed, 1.5);
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> prefetches;
  source->GetPrefetches({0, 0}, p, prefetches);
  EXPECT_TRUE(prefetches.empty());
}

}  // namespace
