// A DV QuickTime movie's frames read ahead through the host, as a player's prefetch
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

// Ten frames of PAL DV in ffmpeg's QuickTime movie, which the plug-in reads
// natively; empty when ffmpeg cannot make it.
std::string Movie() {
  return kelvra::testkit::SharedFile("ahead.mov", [](const std::string& movie) {
    const std::string dv = movie + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 "
               "-pix_fmt yuv420p -f dv " +
               Quote(dv)) &&
           RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(dv) + " -c copy -f mov " + Quote(movie));
  });
}

const yulmediatypes::FrameRate kRate = yulmediatypes::kFrameRate_VideoPAL;

std::vector<yulmediatypes::TickTime> Times() {
  std::vector<yulmediatypes::TickTime> times;
  for (int frame : {0, 3, 4, 9}) times.push_back(frame * kRate.GetTicksPerFrame());
  return times;
}

class HostReadsADvMovieAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_MOVREADER_PLUGIN, "movreader.cvm", "ahead");
  }
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    movie_ = Movie();
    ASSERT_FALSE(movie_.empty());
  }
  std::string movie_;
};

TEST_F(HostReadsADvMovieAheadTest, FramesReadAheadAreTheFramesReadAtOnce) {
  HostClip clip(movie_);
  ASSERT_EQ(clip.Result(), 0);
  ImporterFrame::testing::ExpectFramesReadAheadAsTheyAreReadAtOnce(clip, kRate, Times());
}

TEST_F(HostReadsADvMovieAheadTest, AQuietDuringReadsEnds) {
  ImporterFrame::testing::ExpectAQuietDuringReadsEnds(movie_, kRate, Times());
}

TEST_F(HostReadsADvMovieAheadTest, ClipsLetGoDuringReadsEnd) {
  ImporterFrame::testing::ExpectClipsLetGoDuringReadsEnd({{movie_, kRate, Times()}});
}

TEST_F(HostReadsADvMovieAheadTest, TheLastStopEndsClipsLetGoDuringReads) {
  ImporterFrame::testing::ExpectTheLastStopEndsClipsLetGoDuringReads({{movie_, kRate, Times()}});
}

TEST_F(HostReadsADvMovieAheadTest, EightThreadsReadAheadWithQuietsBetween) {
  HostClip clip(movie_);
  ASSERT_EQ(clip.Result(), 0);
  ImporterFrame::testing::ExpectEightThreadsReadAheadTogether(clip, kRate, Times());
}

}  // namespace
