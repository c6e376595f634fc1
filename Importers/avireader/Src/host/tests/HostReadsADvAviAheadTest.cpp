// A DV AVI's frames read ahead through the host, as a player's prefetch
// asks for them: the plug-in's asynchronous importer reads the stored frames
// into the shared frame cache on its own threads, where the host's lookup
// finds them, equal to the frames the plug-in hands over when asked at once;
// quiets between and during the reads, clips let go during them, and eight
// threads at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImporterFrame/testing/HostAsync.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;

// Ten frames of PAL DV in ffmpeg's AVI; empty when ffmpeg
// cannot make it.
std::string Avi() {
  return kelvra::testkit::SharedFile("ahead.avi", [](const std::string& avi) {
    const std::string dv = avi + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 "
               "-pix_fmt yuv420p -f dv " +
               Quote(dv)) &&
           RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(dv) + " -c copy -f avi " + Quote(avi));
  });
}

const yulmediatypes::FrameRate kRate = yulmediatypes::kFrameRate_VideoPAL;

std::vector<yulmediatypes::TickTime> Times() {
  std::vector<yulmediatypes::TickTime> times;
  for (int frame : {0, 3, 4, 9}) times.push_back(frame * kRate.GetTicksPerFrame());
  return times;
}

class HostReadsADvAviAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "ahead");
  }
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    avi_ = Avi();
    ASSERT_FALSE(avi_.empty());
  }
  std::string avi_;
};

TEST_F(HostReadsADvAviAheadTest, FramesReadAheadAreTheFramesReadAtOnce) {
  HostClip clip(avi_);
  ASSERT_EQ(clip.Result(), 0);
  ImporterFrame::testing::ExpectFramesReadAheadAsTheyAreReadAtOnce(clip, kRate, Times());
}

TEST_F(HostReadsADvAviAheadTest, AQuietDuringReadsEnds) {
  ImporterFrame::testing::ExpectAQuietDuringReadsEnds(avi_, kRate, Times());
}

TEST_F(HostReadsADvAviAheadTest, ClipsLetGoDuringReadsEnd) {
  ImporterFrame::testing::ExpectClipsLetGoDuringReadsEnd({{avi_, kRate, Times()}});
}

TEST_F(HostReadsADvAviAheadTest, TheLastStopEndsClipsLetGoDuringReads) {
  ImporterFrame::testing::ExpectTheLastStopEndsClipsLetGoDuringReads({{avi_, kRate, Times()}});
}

TEST_F(HostReadsADvAviAheadTest, EightThreadsReadAheadWithQuietsBetween) {
  HostClip clip(avi_);
  ASSERT_EQ(clip.Result(), 0);
  ImporterFrame::testing::ExpectEightThreadsReadAheadTogether(clip, kRate, Times());
}

}  // namespace
