// A P2 card clip's frames read ahead through the host, as a player's
// prefetch asks for them: the plug-in's asynchronous importer decodes them
// on the host's threaded work and puts them into the shared frame cache,
// where the host's lookup finds them, equal to the frames the plug-in hands
// over when asked at once; quiets between and during the reads, clips let
// go during them, and eight threads at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostAsync.h"
#include "base/ManualExecutor.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;

// The cards of make-cards, made once for the program's cases. Cases that
// start together each make a set of their own and rename it into place: the
// first rename wins and the others' sets go.
std::string Cards() {
  namespace fs = std::filesystem;
  const std::string cards = kelvra::testkit::SharedTempDir() + "/ahead-cards";
  if (fs::exists(cards)) return cards;
  const std::string part = kelvra::testkit::TempPath("ahead-cards");
  if (!kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(part))) return "";
  std::error_code error;
  fs::rename(part, cards, error);
  if (error) fs::remove_all(part, error);
  return fs::exists(cards) ? cards : "";
}

struct Card {
  const char* name;
  const char* file;
  yulmediatypes::FrameRate rate;
};

// A DV clip, read as stored, and an AVC-Intra clip, decoded.
const Card kCards[] = {
    {"card-dv25pal", "0001DV.MXF", yulmediatypes::kFrameRate_VideoPAL},
    {"card-avci100_1080_25", "0001AV.MXF", yulmediatypes::kFrameRate_VideoPAL},
};

std::vector<yulmediatypes::TickTime> Times(const yulmediatypes::FrameRate& rate) {
  std::vector<yulmediatypes::TickTime> times;
  for (int frame : {0, 1, 3}) times.push_back(frame * rate.GetTicksPerFrame());
  return times;
}

class HostReadsAP2ClipAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "ahead");
  }
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    cards_ = Cards();
    ASSERT_FALSE(cards_.empty());
  }
  // The frames a case read stay in the process's frame cache under the
  // keys of the same cards: the next case starts without them.
  void TearDown() override { PQ::SharedVideoFrameCache::PurgeUnused(); }
  std::string Clip(const Card& card) const {
    return cards_ + "/" + card.name + "/CONTENTS/VIDEO/" + card.file;
  }
  std::string cards_;
};

TEST_F(HostReadsAP2ClipAheadTest, FramesReadAheadAreTheFramesReadAtOnce) {
  for (const Card& card : kCards) {
    SCOPED_TRACE(card.name);
    HostClip clip(Clip(card));
    ASSERT_EQ(clip.Result(), 0);
    ImporterFrame::testing::ExpectFramesReadAheadAsTheyAreReadAtOnce(clip, card.rate, Times(card.rate));
  }
}

TEST_F(HostReadsAP2ClipAheadTest, AQuietDuringReadsEnds) {
  for (const Card& card : kCards) {
    SCOPED_TRACE(card.name);
    ImporterFrame::testing::ExpectAQuietDuringReadsEnds(Clip(card), card.rate, Times(card.rate));
  }
}

// A withdrawal takes a decode the plug-in has queued back: with the host's
// threaded work held, the clip's first two frames are asked for and the
// second withdrawn; once the work runs, the first reaches the shared frame
// cache and the withdrawn one never does. Asked again, it comes.
TEST_F(HostReadsAP2ClipAheadTest, AWithdrawalTakesBackAQueuedDecode) {
  using ImporterFrame::testing::OwnFrameKey;
  for (const Card& card : kCards) {
    SCOPED_TRACE(card.name);
    HostClip clip(Clip(card));
    ASSERT_EQ(clip.Result(), 0);
    auto source = clip.VideoSource(card.rate);
    ASSERT_TRUE(source);
    auto async = ImporterFrame::testing::AsyncFace(*source);
    ASSERT_TRUE(async);
    const JQ::FrameFormat format = ImporterFrame::testing::OwnFormat(*source);
    const yulmediatypes::TickTime first = 0, second = card.rate.GetTicksPerFrame();
    // The asynchronous importer made, then nothing cached. Its decode is run
    // here to its end before the purge: a decode holds the frame for a
    // moment (it looks up a frame already cached before it decodes, and lets
    // go of the frame it made after storing it), and a purge meanwhile
    // keeps the frame.
    {
      base::ScopedManualExecutor held;
      ASSERT_GE(async->RequestFrameAsync(first, format, nullptr), 0);
      EXPECT_EQ(held.RunAll(), 1u);
    }
    ASSERT_TRUE(PQ::SharedVideoFrameCache::RetrieveFromCache(OwnFrameKey(*source, first)));
    PQ::SharedVideoFrameCache::PurgeUnused();
    ASSERT_FALSE(PQ::SharedVideoFrameCache::RetrieveFromCache(OwnFrameKey(*source, first)));
    {
      base::ScopedManualExecutor held;
      ASSERT_GE(async->RequestFrameAsync(first, format, nullptr), 0);
      ASSERT_GE(async->RequestFrameAsync(second, format, nullptr), 0);
      async->CancelFrameRequest(second, format, nullptr);
      EXPECT_EQ(held.RunAll(), 2u) << "each request queued a run of the decode queue";
    }
    EXPECT_TRUE(PQ::SharedVideoFrameCache::RetrieveFromCache(OwnFrameKey(*source, first)));
    EXPECT_FALSE(PQ::SharedVideoFrameCache::RetrieveFromCache(OwnFrameKey(*source, second)))
        << "the withdrawn decode ran";
    ASSERT_GE(async->RequestFrameAsync(second, format, nullptr), 0);
    EXPECT_TRUE(ImporterFrame::testing::WaitForCachedFrame(OwnFrameKey(*source, second)));
  }
}

// Both cards in one child: each child makes the cards again.
TEST_F(HostReadsAP2ClipAheadTest, ClipsLetGoDuringReadsEnd) {
  std::vector<ImporterFrame::testing::ClipReads> clips;
  for (const Card& card : kCards) clips.push_back({Clip(card), card.rate, Times(card.rate)});
  ImporterFrame::testing::ExpectClipsLetGoDuringReadsEnd(clips);
}

TEST_F(HostReadsAP2ClipAheadTest, TheLastStopEndsClipsLetGoDuringReads) {
  std::vector<ImporterFrame::testing::ClipReads> clips;
  for (const Card& card : kCards) clips.push_back({Clip(card), card.rate, Times(card.rate)});
  ImporterFrame::testing::ExpectTheLastStopEndsClipsLetGoDuringReads(clips);
}

TEST_F(HostReadsAP2ClipAheadTest, EightThreadsReadAheadWithQuietsBetween) {
  for (const Card& card : kCards) {
    SCOPED_TRACE(card.name);
    HostClip clip(Clip(card));
    ASSERT_EQ(clip.Result(), 0);
    ImporterFrame::testing::ExpectEightThreadsReadAheadTogether(clip, card.rate, Times(card.rate));
  }
}

}  // namespace
