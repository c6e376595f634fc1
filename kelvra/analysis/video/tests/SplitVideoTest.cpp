#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "analysis/testkit/VideoTestSupport.h"

namespace {

using namespace videotest;
using namespace qd::ctrl;
namespace fmt = qd::bitmap::fmt;

bitmap_t Grey(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  bitmap_t frame = MakeFrame(fmt::L8, width, height);
  std::memset(frame.planes[0], level, static_cast<std::size_t>(frame.rowBytes[0]) * height);
  return frame;
}

void Pass(VideoAnalyzer& analyzer, const bitmap_t& frame) {
  if (VideoAnalysis* a = Analyze(analyzer, frame)) a->Release();
}

TEST(SplitVideoTest, AlphaFromPercent) {
  struct Case {
    float percent;
    int alpha;
  } cases[] = {{100.0f, 255}, {50.0f, 127}, {0.0f, 0}, {200.0f, 255}};
  for (const Case& c : cases) {
    SplitVideo split;
    split.SetAlpha(c.percent);
    EXPECT_EQ(split.Alpha(), c.alpha) << c.percent;
  }
}

// A white still over a black picture at full opacity: 253 in the runs of 8
// bytes, 254 after the last run; the left half shows the live picture.
TEST(SplitVideoTest, StillIsBlendedIntoItsRectangle) {
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaHistogram);
  analyzer.Split().SetOn(true);  // the next frame becomes the still
  bitmap_t white = Grey(20, 4, 255);
  Pass(analyzer, white);
  bitmap_t grabbed;
  ASSERT_TRUE(analyzer.GetGrabbedFrame(&grabbed));
  EXPECT_EQ(grabbed.width, 20u);

  bitmap_t black = Grey(20, 4, 0);
  Pass(analyzer, black);
  for (std::uint32_t y = 0; y < 4; ++y) {
    const std::uint8_t* row = black.planes[0] + y * black.rowBytes[0];
    for (int x = 0; x < 10; ++x) EXPECT_EQ(row[x], 0) << x;
    for (int x = 10; x < 18; ++x) EXPECT_EQ(row[x], 253) << x;
    for (int x = 18; x < 20; ++x) EXPECT_EQ(row[x], 254) << x;
  }

  // Off stops compositing at once.
  analyzer.Split().SetOn(false);
  bitmap_t again = Grey(20, 4, 0);
  Pass(analyzer, again);
  EXPECT_EQ(again.planes[0][15], 0);
}

// A still of another size is fitted to the frame before it is laid over it.
TEST(SplitVideoTest, SharedStillIsFittedToTheFrame) {
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaHistogram);
  analyzer.Split().SetOn(true);
  Pass(analyzer, Grey(20, 4, 0));  // reload from this frame
  analyzer.SetGrabbedFrame(nullptr);
  bitmap_t big = Grey(40, 8, 200);
  VideoAnalyzer other;
  other.Split().SetOn(true);
  Pass(other, big);
  bitmap_t shared;
  ASSERT_TRUE(other.GetGrabbedFrame(&shared));
  analyzer.Split().SetOn(false);
  analyzer.Split().SetOn(true);
  analyzer.SetGrabbedFrame(&shared);  // a reload takes the shared still
  bitmap_t frame = Grey(20, 4, 0);
  Pass(analyzer, frame);
  bitmap_t fitted;
  ASSERT_TRUE(analyzer.GetGrabbedFrame(&fitted));
  EXPECT_EQ(fitted.width, 20u);
  EXPECT_EQ(fitted.height, 4u);
  EXPECT_EQ(fitted.planes[0][12], 200);
}

// The UI thread may replace the still while a frame is being composited: the
// frame keeps the still it started with alive and skips rows once it changed.
TEST(SplitVideoTest, StillReplacedDuringAFrameIsNeverReadAfterItIsFreed) {
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaHistogram);
  analyzer.Split().SetOn(true);
  Pass(analyzer, Grey(64, 32, 255));
  Pass(analyzer, Grey(64, 32, 0));  // the still is ready

  bitmap_t frame = Grey(64, 32, 0);
  analyzer.BeginFrame(&frame);
  analyzer.AnalyzeRows(&frame, 0, 16);
  std::thread ui([&] {
    bitmap_t other = Grey(32, 16, 100);
    analyzer.Split().SetOn(false);
    analyzer.Split().SetOn(true);
    analyzer.SetGrabbedFrame(&other);  // reload: the old still is let go
  });
  ui.join();
  analyzer.AnalyzeRows(&frame, 16, 16);
  analyzer.EndFrame(&frame, 0)->Release();
  EXPECT_NE(frame.planes[0][15 * frame.rowBytes[0] + 40], 0);  // composited before the change
  EXPECT_EQ(frame.planes[0][20 * frame.rowBytes[0] + 40], 0);  // skipped after it
}

}  // namespace

namespace {

// A still is announced when it comes into place (taken, or fitted to a new
// frame size), not on every frame that shows it: each announcement makes
// the monitor share the still with the other sources.
TEST(SplitVideoTest, AStillIsAnnouncedOnceWhenItComesIntoPlace) {
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaHistogram);
  int announced = 0;
  analyzer.Split().SetGrabbedNotify([&] { ++announced; });
  analyzer.Split().SetOn(true);
  for (int i = 0; i < 5; ++i) Pass(analyzer, Grey(32, 8, 90));
  EXPECT_EQ(announced, 1);
  // Shared with a source of the same size: already in place there.
  bitmap_t same = Grey(32, 8, 10);
  analyzer.SetGrabbedFrame(&same);
  EXPECT_EQ(announced, 1);
  // A frame of another size fits the still anew.
  Pass(analyzer, Grey(16, 4, 90));
  EXPECT_EQ(announced, 2);
  Pass(analyzer, Grey(16, 4, 90));
  EXPECT_EQ(announced, 2);
  // Split off and on again: the next frame is a new still.
  analyzer.Split().SetOn(false);
  analyzer.Split().SetOn(true);
  Pass(analyzer, Grey(16, 4, 90));
  EXPECT_EQ(announced, 3);
}

}  // namespace
