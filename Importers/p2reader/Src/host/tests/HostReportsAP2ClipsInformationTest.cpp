// What the host makes of a P2 clip's information, as the program opens it:
// the media layer's start loads p2reader.cvm and the import library's
// factory reads each card of make-cards through the file importer. Each row
// is a fact the plug-in reports that the host must keep: the pixel aspect
// of DV at 480 and 576 lines, the native rate and length of pictures stored
// twice, progressive 1080 pictures in an interlaced format, and a sound file
// running past its pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ImporterFrame/testing/HostClip.h"
#include "Tapewell/Source.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::kTicksPerSecond;

std::string Cards() {
  static const std::string cards = [] {
    const std::string out = kelvra::testkit::TempPath("info-cards");
    return kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(out)) ? out
                                                                                             : std::string();
  }();
  return cards;
}

yulmediatypes::TickTime DurationOf(const KWB::InterfaceRef<KWB::KWBUnknown>& stream) {
  auto source = ImporterFrame::testing::Face<YW::ISource>(stream, YW::kIID_ISource);
  return source ? source->GetDuration() : -1;
}

// The number of sample frames ffprobe counts in a sound file.
std::int64_t ProbedSamples(const std::string& path) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + Quote(path));
  long long samples = -1;
  return std::sscanf(out.c_str(), "%lld", &samples) == 1 ? samples : -1;
}

class HostReportsAP2ClipsInformationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2-info");
  }
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe"}) ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
    ASSERT_FALSE(Cards().empty());
  }
};

TEST_F(HostReportsAP2ClipsInformationTest, ThePicturesAreTheClipsAsItsCardRecordedThem) {
  const struct Row {
    const char* card;
    const char* clip;
    yulmediatypes::FrameRate rate;
    yulmediatypes::PixelAspectRatio aspect;
    yulmediatypes::FieldType field;
    std::int64_t frames;
  } rows[] = {
      // 4:3 DV: the plug-in's 486 (NTSC) or 576 lines over 720 samples,
      // which the host names by its DV ratios (it guessed square pixels
      // when the plug-in did not say the ratio was the clip's own).
      {"card-dv25ntsc", "0001DV", {30000, 1001}, {10, 11}, yulmediatypes::kFieldType_LowerFirst, 4},
      {"card-dv25pal", "0001DV", {25, 1}, {59, 54}, yulmediatypes::kFieldType_LowerFirst, 4},
      // 23.976 pictures stored twice each in a 59.94 stream: half the rate
      // (29.97) and half the eight stored frames.
      {"card-dv100_720_2398", "0002DV", {30000, 1001}, {1280, 960}, yulmediatypes::kFieldType_Progressive, 4},
      // 1080 at 25 without a pull-down pack, whose VAUX rate says 25:
      // progressive, not the format's interlace. 1440 samples shown as
      // 1920.
      {"card-dv100_1080_25p", "0002DV", {25, 1}, {4, 3}, yulmediatypes::kFieldType_Progressive, 4},
      {"card-dv100_1080_25", "0001DV", {25, 1}, {4, 3}, yulmediatypes::kFieldType_UpperFirst, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    HostClip clip(Cards() + "/" + row.card + "/CONTENTS/VIDEO/" + row.clip + ".MXF");
    ASSERT_EQ(clip.Result(), 0);
    auto source = clip.VideoSource(row.rate);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFrameRate(), row.rate);
    EXPECT_EQ(source->GetPixelAspectRatio(), row.aspect);
    EXPECT_EQ(source->GetFieldType(), row.field);
    EXPECT_EQ(DurationOf(clip.Stream(YW::kMediaType_Video)), row.frames * row.rate.GetTicksPerFrame());
  }
}

// The sound lasts as long as the pictures even where its file runs one
// frame longer (ffprobe counts the longer file).
TEST_F(HostReportsAP2ClipsInformationTest, SoundLongerThanThePicturesEndsWithThem) {
  const std::string card = Cards() + "/card-dv25pal_longsound/CONTENTS";
  ASSERT_EQ(ProbedSamples(card + "/AUDIO/0004DV00.MXF"), 4 * 1920 + 1920);
  HostClip clip(card + "/VIDEO/0004DV.MXF");
  ASSERT_EQ(clip.Result(), 0);
  ASSERT_EQ(clip.StreamCount(YW::kMediaType_Audio), 1);
  const yulmediatypes::TickTime pictures = DurationOf(clip.Stream(YW::kMediaType_Video));
  EXPECT_EQ(pictures, 4 * kTicksPerSecond / 25);
  EXPECT_EQ(DurationOf(clip.Stream(YW::kMediaType_Audio)), pictures);
}

}  // namespace
