/*
 * Tests the read-ahead that rebuilds a film frame from two video frames, and the choice of when it
 * is needed. ScriptedPrefetch stands in for the two inner read-aheads and logs the calls it gets,
 * so the first test can check both the merged rows and how calls are passed on. The second test
 * asks ChooseClipFramePrefetch for successive film frames and checks which ones are split and how
 * their hashes behave.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "KWBFoundation/InterfaceRef.h"
#include "framesmith/Inc/MediaNodePrefetcher.h"
#include "framesmith/Src/PulldownPrefetcher.h"
#include "framesmith/tests/ClipSuiteFakes.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using QV::PulldownPrefetcher;
using namespace yulmediatypes;

// A read-ahead that has its frame (or fails) and notes its calls.
class ScriptedPrefetch : public QV::IRenderableNodePrefetch {
 public:
  // An empty frame makes this a read-ahead that fails: FetchFrame then clears the caller's frame
  // and reports it unavailable.
  explicit ScriptedPrefetch(YW::VideoFrameRef frame) : frame(std::move(frame)) {}
  std::int32_t BeginPrefetch() override {
    log += 'B';
    return 0;
  }
  std::int32_t FetchFrame(YW::VideoFrameRef& out) override {
    log += 'F';
    out = frame;
    return frame ? 0 : QV::kRenderResult_Unavailable;
  }
  void EndPrefetch() override { log += 'E'; }
  bool WantsMoreTime(double) override { return true; }
  YW::VideoFrameRef frame;
  // One letter a call, in order: B for begin, F for fetch, E for end.
  std::string log;
};

YW::VideoFrameRef Grey(std::uint8_t level) {
  auto frame = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 8, 6);
  framesmith_test::Fill(frame, {level, level, level, 255});
  // Read-only like a shared frame, so merging has to write into a copy.
  frame->SetReadOnly(true);
  return frame;
}

TEST(PulldownPrefetcherTest, MergesTheEarlierFieldIntoACopyOfTheLaterFrame) {
  auto earlier = std::make_shared<ScriptedPrefetch>(Grey(10));
  auto later = std::make_shared<ScriptedPrefetch>(Grey(200));
  PulldownPrefetcher prefetch(earlier, later);
  EXPECT_EQ(prefetch.BeginPrefetch(), 0);
  // Both inner read-aheads answer true here, yet the merging one must say no.
  EXPECT_FALSE(prefetch.WantsMoreTime(20.0));

  YW::VideoFrameRef merged, again;
  ASSERT_EQ(prefetch.FetchFrame(merged), 0);
  ASSERT_TRUE(merged);
  EXPECT_NE(merged.Get(), later->frame.Get()) << "the later frame itself is read-only and stays as it was";
  EXPECT_EQ(framesmith_test::Row(later->frame, 0)[0], 200);
  // Levels are gathered by row parity. One level in each set means no field is mixed, and together
  // they must be 10 and 200. Which parity holds which level is left open.
  std::set<std::uint8_t> rowLevels[2];
  for (std::int32_t y = 0; y < merged->GetHeight(); ++y)
    rowLevels[y % 2].insert(framesmith_test::Row(merged, y)[0]);
  EXPECT_EQ(rowLevels[0].size(), 1u);
  EXPECT_EQ(rowLevels[1].size(), 1u);
  EXPECT_EQ(std::set<std::uint8_t>({*rowLevels[0].begin(), *rowLevels[1].begin()}),
            (std::set<std::uint8_t>{10, 200}));

  // Made once, kept until the read-ahead ends.
  ASSERT_EQ(prefetch.FetchFrame(again), 0);
  EXPECT_EQ(again.Get(), merged.Get());
  // Two fetches of the merged frame caused a single inner fetch, so the second was answered from
  // the kept frame.
  EXPECT_EQ(earlier->log, "BF");
  prefetch.EndPrefetch();
  EXPECT_EQ(earlier->log, "BFE");
  EXPECT_EQ(later->log, "BFE");
  ASSERT_EQ(prefetch.FetchFrame(again), 0);
  // The first merged frame is still held here, so a different address proves that a new one was
  // made.
  EXPECT_NE(again.Get(), merged.Get());

  // Either frame missing: nothing, and nothing kept.
  for (int missing = 0; missing < 2; ++missing) {
    auto first = std::make_shared<ScriptedPrefetch>(missing == 0 ? YW::VideoFrameRef{} : Grey(1));
    auto second = std::make_shared<ScriptedPrefetch>(missing == 1 ? YW::VideoFrameRef{} : Grey(2));
    PulldownPrefetcher broken(first, second);
    // Starts out filled, so that the check below shows the failing fetch clears it.
    YW::VideoFrameRef none = Grey(3);
    EXPECT_EQ(broken.FetchFrame(none), QV::kRenderResult_Unavailable);
    EXPECT_FALSE(none);
  }
  // A missing inner read-ahead is accepted by the constructor and shows itself at the first use.
  PulldownPrefetcher empty(nullptr, later);
  EXPECT_THROW(empty.BeginPrefetch(), KWB::NullInterfaceException);
}

TEST(PulldownPrefetcherTest, OnlySplitFilmFramesAreMergedAndTheirHashesAreNew) {
  framesmith_test::SuiteClip clip;
  clip.RemovePulldown();
  JQ::FrameFormat format;
  format.pixelFormat = kPixelFormat_BGRA_4444_8u;
  format.rect = {0, 0, 64, 32};
  const auto stream = clip.keepStream;
  const auto source = clip.keepSource;

  // Of every four film frames, one lies across two video frames.
  int split = 0;
  // Eight film frames are two rounds of the four-frame pattern, hence two split frames in the
  // count below.
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    const TickTime time = n * kFrameRate_23976.GetTicksPerFrame();
    // The same frame is chosen twice, so that the hashes can be compared: equal for a frame read
    // straight from the media, different for a merged one.
    const QV::ClipFramePrefetch a = QV::ChooseClipFramePrefetch(stream, source, format, time);
    const QV::ClipFramePrefetch b = QV::ChooseClipFramePrefetch(stream, source, format, time);
    ASSERT_TRUE(a.prefetch);
    EXPECT_EQ(a.split, b.split);
    EXPECT_EQ(a.split, dynamic_cast<PulldownPrefetcher*>(a.prefetch.get()) != nullptr);
    if (a.split) {
      ++split;
      EXPECT_NE(a.hash, b.hash) << "a merged frame never matches a cached one";
    } else {
      EXPECT_EQ(a.hash, b.hash);
    }
  }
  EXPECT_EQ(split, 2);

  // Without pulldown removal and at the media's own rate the time stays.
  clip.stream->removesPulldown = false;
  clip.stream->rate = kFrameRate_VideoNTSC;
  clip.stream->mediaRate = kFrameRate_VideoNTSC;
  const TickTime time = 5 * kFrameRate_VideoNTSC.GetTicksPerFrame();
  const QV::ClipFramePrefetch plain = QV::ChooseClipFramePrefetch(stream, source, format, time);
  const auto direct = QV::MediaNodePrefetcher::CreateFor(source, format, time, {});
  ASSERT_TRUE(plain.prefetch && direct);
  EXPECT_FALSE(plain.split);
  // Equal keys for the same source, format and time show that the choice passed the time on
  // unchanged.
  EXPECT_EQ(plain.hash, direct->GetPrefetchKey());
}

}  // namespace
