// A project trim of a P2 shot as the program asks for one: the media
// layer's file importer hands the range to p2reader.cvm, which writes new
// OP-Atom clips whose pictures are the range's packets as ffmpeg reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ImporterFrame/testing/HostTrim.h"
#include "IngesthubInitialize.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;

// One line per stored video packet: -c copy passes packets on undecoded, so the sums compare the
// coded bytes. grep drops the header lines that start with '#', and awk keeps the sixth field, the
// packet's hash.
std::string PacketSums(const std::string& path) {
  return RunTool("ffmpeg -v error -i " + Quote(path) +
                 " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk '{print $6}'");
}

TEST(HostTrimsAP2ShotTest, TheProjectsTrimCopiesTheRangeThroughThePlugin) {
  namespace fs = std::filesystem;
  ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2-trim");
  const std::string cards = kelvra::testkit::TempPath("cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));
  const std::string clipFolder = cards + "/span-pal/CARD/CONTENTS/VIDEO/";
  const std::string dest = kelvra::testkit::TempPath("trimmed");
  fs::create_directories(dest);
  const std::string copy = dest + "/0070TC.MXF";
  const yulmediatypes::TickTime frame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
  ASSERT_EQ(
      ImporterFrame::testing::TrimThroughTheProject(clipFolder + "0050SP.MXF", copy, 3 * frame, 10 * frame),
      0);
  // The plug-in must do the trim alone; a start counted here would mean that the host went through
  // ingesthub.
  EXPECT_EQ(ingesthub::StartCount(), 0);
  const std::string source = PacketSums(clipFolder + "0050SP.MXF");
  std::string range;
  std::size_t at = 0;
  for (int line = 0; line < 13; ++line) {
    const std::size_t end = source.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    if (line >= 3) range += source.substr(at, end + 1 - at);
    at = end + 1;
  }
  // Equality also fixes the length: an eleventh packet in the copy would fail here.
  EXPECT_EQ(PacketSums(copy), range);
  EXPECT_TRUE(fs::exists(dest + "/0070TC00.MXF"));
  EXPECT_TRUE(kelvra::testkit::RunCommand("xmllint --noout " + Quote(dest + "/0070TC.XML")));
  // A finished trim must leave no temporary file beside the clip.
  for (const auto& entry : fs::directory_iterator(dest))
    EXPECT_EQ(entry.path().extension().string().find("partial"), std::string::npos) << entry.path();
}

}  // namespace
