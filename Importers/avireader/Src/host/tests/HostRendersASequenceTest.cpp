// A sequence of two tracks of DV takes read through the AVI importer, the
// upper clip at 50 % opacity, drawn through the cutlist factory's
// sequence cutlist: every frame is ffmpeg's blend of its decodes of the two
// takes, within one level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Stackroot/Media.h"
#include "Stackroot/testing/SequenceModel.h"
#include "Stackroot/testing/TestEffects.h"
#include "TakeFrames.h"
#include "Tapewell/CutlistFactory.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

// Both takes must decode to exactly this many frames. It matches clips one second long
// (`kTicksPerSecond`) at PAL's 25 frames per second, and it bounds the frame loop and the size
// checks on ffmpeg's output.
constexpr int kFrames = 25;
using avitest::kFrameBytes;
using avitest::kHeight;
using avitest::kWidth;
using avitest::MakeTake;
using avitest::MediaOf;
using avitest::Request;

// The built-in Opacity of a clip at `percent`, normal blending.
JQ::ClipEffectRef Opacity(double percent) {
  // The percentage goes in unscaled as the first parameter, so a half is 50 here, while ffmpeg's
  // `all_opacity` below takes 0.5 for the same blend.
  return JQ::ClipEffectRef(new JQ::testing::Effect(JQ::VideoEffectInstanceRef(new JQ::testing::TestEffect(
                                                       "LW.VSTL Opacity", JQ::testing::TestEffect::kGain)),
                                                   {JQ::testing::Value(percent), JQ::testing::Value(18)}));
}

TEST(HostRendersASequence, TheUpperTrackAtHalfOpacityIsFfmpegsBlendOfTheTwoTakes) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-sequence");
  const std::string lower = MakeTake("sequence_lower", "testsrc2");
  const std::string upper = MakeTake("sequence_upper", "smptehdbars");
  ASSERT_FALSE(lower.empty());
  ASSERT_FALSE(upper.empty());
  // The judge: ffmpeg's decode of each take, blended half and half.
  const std::string blended = kelvra::testkit::TempPath("sequence_blend.bgra");
  // The upper take is the first input because `blend` treats its first input as the top layer. In
  // normal mode at 0.5 each channel is half of both: 200 over 100 gives 150. The planar `gbrap`
  // step keeps the blend in RGB, and the last `format=bgra` gives the byte order the rendered
  // frames are compared in.
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -i " + Quote(upper) + " -i " + Quote(lower) +
      " -filter_complex \"[0:v]format=bgra,format=gbrap[t];[1:v]format=bgra,format=gbrap[b];"
      "[t][b]blend=all_mode=normal:all_opacity=0.5,format=bgra\" -f rawvideo " +
      Quote(blended)));
  const std::vector<std::uint8_t> expected = kelvra::testkit::ReadBytes(blended);
  // This exact size keeps `judge` inside the buffer for every `n` up to 24 in the loop below.
  ASSERT_EQ(expected.size(), kFrames * kFrameBytes);
  {
    // The inner block destroys the clips, sequence, factory and cutlist before the start count is
    // read at the end of the test.
    HostClip lowerClip(lower), upperClip(upper);
    ASSERT_EQ(lowerClip.Result(), 0);
    ASSERT_EQ(upperClip.Result(), 0);
    QV::framesmith::Initialize();
    const JQ::testing::SequenceRef sequence(new JQ::testing::Sequence);
    // The order of the `AddTrack` calls sets the stacking: the first track is the bottom and the
    // second lies over it. Both clips span the same second, so they overlap on every frame.
    sequence->AddTrack()->AddSourceClip(0, yulmediatypes::kTicksPerSecond, "lower",
                                        JQ::UnknownRef(MediaOf(lowerClip).Get()), 0);
    const JQ::testing::ClipItemRef top = sequence->AddTrack()->AddSourceClip(
        0, yulmediatypes::kTicksPerSecond, "upper", JQ::UnknownRef(MediaOf(upperClip).Get()), 0);
    // Only the top clip gets the effect. The lower one stays opaque, as the blend by ffmpeg
    // assumes.
    static_cast<JQ::testing::Clip&>(*top->clip).effects.push_back(Opacity(50));
    YW::RenderableCutlistFactoryRef factory;
    QV::CreateCutlistFactory(factory);
    YW::RenderableCutlistRef cutlist;
    ASSERT_EQ(factory->CreateSequenceCutlist(sequence->AsUnknown(), cutlist), 0);
    ASSERT_TRUE(cutlist);
    int worst = 0;
    for (std::int64_t n = 0; n < kFrames; ++n) {
      SCOPED_TRACE(n);
      const QV::RenderParams p = Request(n);
      QV::RenderableNodeProducerRef producer;
      YW::TickTimeRange times{};
      // Any non-negative result passes here, unlike the calls above that must return exactly 0.
      // The call also fills `times`, which the render below needs together with the producer.
      ASSERT_GE(QV::GetProducerForNode(cutlist, p, producer, times), 0);
      ASSERT_TRUE(producer);
      // BGRA with 8 bits per channel is the only format offered, so the bytes can be compared
      // directly with ffmpeg's `bgra` output.
      const YW::VideoFrameRef frame = QV::RenderProducerFrameCached(
          producer, p, times, {yulmediatypes::kPixelFormat_BGRA_4444_8u}, false);
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->GetWidth(), kWidth);
      ASSERT_EQ(frame->GetHeight(), kHeight);
      auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
      auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
      ASSERT_TRUE(buffer && layout);
      const std::uint8_t* judge = expected.data() + n * kFrameBytes;
      int frameWorst = 0;
      for (int y = 0; y < kHeight; ++y) {
        // Rows are stepped by the frame's own row bytes, which need not equal four times the
        // width. The judge's rows are packed without gaps, so its index is computed from `kWidth`
        // instead.
        const std::uint8_t* row =
            buffer->GetPixels() + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes();
        // Only the three colour bytes of each pixel are compared; the fourth, alpha, is left out.
        // For `x` 2 and `c` 1 in row 0, both sides read byte 9.
        for (int x = 0; x < kWidth; ++x)
          for (int c = 0; c < 3; ++c)
            frameWorst = std::max(frameWorst, std::abs(row[4 * x + c] - judge[(y * kWidth + x) * 4 + c]));
      }
      // A failed expectation does not end the loop, so every frame is still measured and `worst`
      // covers the whole take.
      EXPECT_LE(frameWorst, 1);
      worst = std::max(worst, frameWorst);
    }
    RecordProperty("worst", worst);
    QV::framesmith::Shutdown();
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// The bytes of the frame the cutlist shows for `p`, or empty.
std::vector<std::uint8_t> Shown(const YW::RenderableCutlistRef& cutlist, const QV::RenderParams& p) {
  return avitest::Pixels(avitest::RenderAt(cutlist, p));
}

// A clip that shows a whole sequence shows that sequence's frames; a
// sequence that shows itself is offline there instead of building for
// ever.
TEST(HostRendersASequence, AClipOfANestedSequenceShowsItsFrames) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-nested");
  const std::string take = MakeTake("nested_take", "testsrc2");
  ASSERT_FALSE(take.empty());
  const std::string decoded = take + ".bgra";
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(take) +
                                          " -map 0:v -f rawvideo -pix_fmt bgra " + Quote(decoded)));
  const std::vector<std::uint8_t> pictures = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(pictures.size(), kFrames * kFrameBytes);
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    // Both sequences get the same size, pixel shape and field type, so that nesting has no
    // conversion to make and the frames can be compared byte for byte.
    auto format = [](JQ::testing::Sequence& s) {
      s.width = kWidth;
      s.height = kHeight;
      s.aspectNumerator = yulmediatypes::kPixelAspectRatio_DVPAL.numerator;
      s.aspectDenominator = yulmediatypes::kPixelAspectRatio_DVPAL.denominator;
      s.fieldType = 2;
    };
    const JQ::testing::SequenceRef inner(new JQ::testing::Sequence), outer(new JQ::testing::Sequence);
    format(*inner);
    format(*outer);
    inner->AddTrack()->AddSourceClip(0, yulmediatypes::kTicksPerSecond, "take",
                                     JQ::UnknownRef(MediaOf(clip).Get()), 0);
    // The outer clip's media is the inner sequence object itself, not the take's media.
    outer->AddTrack()->AddSourceClip(0, yulmediatypes::kTicksPerSecond, "inner", inner->AsUnknown(), 0);
    YW::RenderableCutlistFactoryRef factory;
    QV::CreateCutlistFactory(factory);
    YW::RenderableCutlistRef direct, nested;
    ASSERT_EQ(factory->CreateSequenceCutlist(inner->AsUnknown(), direct), 0);
    ASSERT_EQ(factory->CreateSequenceCutlist(outer->AsUnknown(), nested), 0);
    // The first frame, one in the middle and the last of the 25.
    for (const std::int64_t n : {0, 7, 24}) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> shown = Shown(nested, Request(n));
      ASSERT_EQ(shown.size(), kFrameBytes);
      // Both sides come from the same renderer, so they must match exactly; the comparison with
      // ffmpeg's decode below allows a small difference.
      EXPECT_TRUE(shown == Shown(direct, Request(n))) << "the nested sequence's own frame";
      const double own = kelvra::testkit::Psnr(shown.data(), pictures.data() + n * kFrameBytes, kFrameBytes);
      EXPECT_GE(own, 40.0);
      // The frame must also be clearly nearer to its own picture than to a neighbour's, which
      // catches a render that is one frame off. If its own score is 45 dB, the neighbour must stay
      // below 42. Frame 24 has no successor in the buffer, so it is held against 23.
      EXPECT_LT(kelvra::testkit::Psnr(shown.data(), pictures.data() + (n == 24 ? 23 : n + 1) * kFrameBytes,
                                      kFrameBytes),
                own - 3.0);
    }
    // A sequence whose clip shows the sequence itself.
    const JQ::testing::SequenceRef loop(new JQ::testing::Sequence);
    format(*loop);
    loop->AddTrack()->AddSourceClip(0, yulmediatypes::kTicksPerSecond, "loop", loop->AsUnknown(), 0);
    YW::RenderableCutlistRef looped;
    // Building the cutlist must succeed even though the sequence contains itself.
    ASSERT_EQ(factory->CreateSequenceCutlist(loop->AsUnknown(), looped), 0);
    // Only the size is checked: a full frame has to come back, whatever it shows.
    EXPECT_EQ(Shown(looped, Request(3)).size(), kFrameBytes) << "the offline still, not a hang";
    // The sequence's own clip refers back to the sequence. Clearing the tracks drops that circular
    // reference, so the sequence can be released when the block ends.
    loop->tracks.clear();
    QV::framesmith::Shutdown();
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
