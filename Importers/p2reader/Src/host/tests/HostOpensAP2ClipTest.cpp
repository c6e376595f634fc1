// A P2 clip opened as the program opens one: the media layer's start loads
// p2reader.cvm, and the import library's factory makes the clip's media
// information through the file importer and the plug-in: one picture
// stream of the size and rate ffprobe reads, and the sound of its first channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;

TEST(HostOpensAP2ClipTest, TheFactoryMakesAClipsMediaInformationThroughThePlugin) {
  ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2");
  const std::string cards = kelvra::testkit::TempPath("cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));

  for (const std::string card : {"card-dv25ntsc", "card-dv25pal", "card-dv50ntsc", "card-dv50pal",
                                 "card-dv100_720_5994", "card-dv100_720_50", "card-dv100_1080_2997",
                                 "card-dv100_1080_25", "card-avci100_1080_2997", "card-avci50_1080_25"}) {
    SCOPED_TRACE(card);
    const std::string movie = cards + "/" + card + "/CONTENTS/VIDEO/0001" +
                              (card.find("avci") != std::string::npos ? "AV" : "DV") + ".MXF";
    const std::string probe = RunTool(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,r_frame_rate -of csv=p=0 " +
        Quote(movie));
    int width = 0, height = 0, rate = 0, scale = 1;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d/%d", &width, &height, &rate, &scale), 4) << probe;

    HostClip clip(movie);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_TRUE(clip.Info());
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
    // The host follows further streams only with multiple sequences on
    // (off by default): the clip's channel 00.
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Audio), 1);
    const yulmediatypes::FrameRate frameRate{rate, scale};
    auto stream = clip.VideoSource(frameRate);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetFrameRate(), frameRate);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, width, height}));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
