/*
 * Checks the arithmetic that places a source picture in a target frame when the two differ in size
 * or pixel shape, and the search that maps a time inside a still range to that range's start. The
 * fitting call writes its answer through a rectangle whose left and top can also be an input. It
 * returns false and leaves the rectangle alone for shapes it cannot divide by. A separate check
 * tells whether centring the result moves it by an odd number of lines.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framesmith/Inc/MediaFrameFitting.h"

namespace {

using namespace yulmediatypes;
using JQ::FrameRect;

constexpr PixelAspectRatio kSquare{1, 1};
constexpr PixelAspectRatio kNtsc{10, 11};
constexpr PixelAspectRatio kHdv{4, 3};

struct FitCase {
  const char* name;
  FrameRect source;
  PixelAspectRatio sourceAspect;
  bool scale;
  // In the cases with scale off these multiply the source size: 4 lines at 0.1 make 0.4, which
  // must still come out as 1 line.
  double hScale;
  double vScale;
  FrameRect frame;
  PixelAspectRatio frameAspect;
  bool interlaced;
  std::int32_t width;
  std::int32_t height;
  // True when half the height difference is odd, which would move picture lines into the opposite
  // field: (486 - 480) / 2 = 3 is odd, (540 - 240) / 2 = 150 is not.
  bool oddShift;
};

TEST(FitFrameRect, FitsPicturesIntoRequestedFrames) {
  const std::vector<FitCase> cases = {
      // 720 x 10/11 x 2.25 = 1472.7: the height limits the scale.
      {"NTSC into 1080p, scaled",
       {0, 0, 720, 480},
       kNtsc,
       true,
       1,
       1,
       {0, 0, 1920, 1080},
       kSquare,
       true,
       1473,
       1080,
       false},
      // 711.1 wide: odd widths stay odd when scaling.
      {"486 lines into 480, scaled",
       {0, 0, 720, 486},
       kNtsc,
       true,
       1,
       1,
       {0, 0, 720, 480},
       kNtsc,
       true,
       711,
       480,
       false},
      // The width limits (1.0 against 1.185); centring moves it 45 lines.
      {"486 lines into 576, scaled",
       {0, 0, 720, 486},
       kNtsc,
       true,
       1,
       1,
       {0, 0, 720, 576},
       kNtsc,
       true,
       720,
       486,
       true},
      {"704 x 480 in 720 x 486, unscaled",
       {0, 0, 704, 480},
       kNtsc,
       false,
       1,
       1,
       {0, 0, 720, 486},
       kNtsc,
       true,
       704,
       480,
       true},
      // The float ratio 1.3333334 still gives 1920.
      {"HDV into square 1080p, unscaled",
       {0, 0, 1440, 1080},
       kHdv,
       false,
       1,
       1,
       {0, 0, 1920, 1080},
       kSquare,
       false,
       1920,
       1080,
       false},
      // 720 x 10/11 / 2 = 327.3: odd and narrower than both, grows to 328.
      {"half size NTSC to square",
       {0, 0, 720, 480},
       kNtsc,
       false,
       0.5,
       0.5,
       {0, 0, 960, 540},
       kSquare,
       false,
       328,
       240,
       false},
      {"too narrow, too low",
       {0, 0, 1, 4},
       kSquare,
       false,
       1,
       0.1,
       {0, 0, 1, 1},
       kSquare,
       false,
       2,
       1,
       false},
      {"odd height interlaced",
       {0, 0, 100, 101},
       kSquare,
       false,
       1,
       1,
       {0, 0, 100, 101},
       kSquare,
       true,
       100,
       102,
       false},
      {"odd height progressive",
       {0, 0, 100, 101},
       kSquare,
       false,
       1,
       1,
       {0, 0, 100, 101},
       kSquare,
       false,
       100,
       101,
       false},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRect fit{};
    // The same frame and pixel shape go in for both pairs of frame arguments, so these cases do
    // not tell the two pairs apart.
    ASSERT_TRUE(QV::FitFrameRect(c.source, c.sourceAspect, c.scale, c.hScale, c.vScale, c.frame,
                                 c.frameAspect, c.frame, c.frameAspect, c.interlaced, fit));
    EXPECT_EQ(fit.right - fit.left, c.width);
    EXPECT_EQ(fit.bottom - fit.top, c.height);
    EXPECT_EQ(QV::CentringShiftIsOdd(fit.bottom - fit.top, c.frame.bottom - c.frame.top), c.oddShift);
  }
}

TEST(FitFrameRect, PlacesFromTheGivenCornerOrTheSource) {
  // With scaling on, the corner already in fit is kept: 10 + 1473 = 1483 and 20 + 1080 = 1100. The
  // second call reuses fit with scaling off, where the corner comes from the source, so the old 10
  // and 20 must not survive.
  FrameRect fit{10, 20, 0, 0};
  ASSERT_TRUE(QV::FitFrameRect({0, 0, 720, 480}, kNtsc, true, 1, 1, {0, 0, 1920, 1080}, kSquare,
                               {0, 0, 1920, 1080}, kSquare, false, fit));
  EXPECT_EQ(fit, (FrameRect{10, 20, 1483, 1100}));
  ASSERT_TRUE(QV::FitFrameRect({4, 6, 724, 486}, kSquare, false, 1, 1, {0, 0, 720, 480}, kSquare,
                               {0, 0, 720, 480}, kSquare, false, fit));
  EXPECT_EQ(fit, (FrameRect{4, 6, 724, 486}));
}

// Sizes and shapes come from project files: one that would divide by zero
// is refused instead of giving an infinite or NaN rectangle.
TEST(FitFrameRect, RefusesWhatItWouldDivideByZero) {
  const FrameRect frame{0, 0, 1920, 1080};
  const struct {
    const char* name;
    FrameRect source;
    PixelAspectRatio sourceAspect;
    PixelAspectRatio frameAspect;
    bool scale;
  } cases[] = {
      {"no height, scaled", {0, 0, 720, 0}, kSquare, kSquare, true},
      {"no width, scaled", {0, 0, 0, 480}, kSquare, kSquare, true},
      {"source shape 0/0", {0, 0, 720, 480}, {0, 0}, kSquare, false},
      {"frame shape 0/1", {0, 0, 720, 480}, kSquare, {0, 1}, false},
      {"frame shape 0/1, scaled", {0, 0, 720, 480}, kSquare, {0, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Four distinct values make any write before the refusal visible, so a caller can count on its
    // rectangle being unchanged after false.
    FrameRect fit{1, 2, 3, 4};
    EXPECT_FALSE(QV::FitFrameRect(c.source, c.sourceAspect, c.scale, 1, 1, frame, c.frameAspect, frame,
                                  c.frameAspect, false, fit));
    EXPECT_EQ(fit, (FrameRect{1, 2, 3, 4}));
  }
}

TEST(FindStillRangeStart, RedirectsOnlyWhenThePictureStaysTwoFramesOn) {
  const std::vector<YW::TickTimeRange> ranges = {{2 * kTicksPerSecond, 5 * kTicksPerSecond},
                                                 {8 * kTicksPerSecond, 12 * kTicksPerSecond}};
  // A frame lasts 40 ms at this rate, so at speed 1 the look ahead is 80 ms: 4950 + 80 = 5030 is
  // past the range end at 5000. Speed scales the distance and its sign sets the direction: 4850 +
  // 2 x 80 = 5010 falls outside, and 2050 - 80 = 1970 falls before the start at 2000.
  const FrameRate pal(25, 1);
  const TickTime ms = kTicksPerSecond / 1000;
  const struct {
    const char* name;
    TickTime t;
    double speed;
    TickTime expected;
  } cases[] = {
      {"inside, forwards", 3000 * ms, 1.0, 2 * kTicksPerSecond},
      {"two frames on leaves the range", 4950 * ms, 1.0, kTime_Invalid},
      {"backwards looks back", 2050 * ms, -1.0, kTime_Invalid},
      {"backwards inside", 3000 * ms, -1.0, 2 * kTicksPerSecond},
      {"backwards near the end", 4950 * ms, -1.0, 2 * kTicksPerSecond},
      {"double speed looks four frames on", 4850 * ms, 2.0, kTime_Invalid},
      {"double speed inside", 4800 * ms, 2.0, 2 * kTicksPerSecond},
      {"outside every range", 6000 * ms, 1.0, kTime_Invalid},
      {"standing still", 3000 * ms, 0.0, kTime_Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A match gives the start of the range, not the time asked for. Speed 0 finds nothing even
    // inside a range.
    EXPECT_EQ(QV::FindStillRangeStart(ranges, c.t, pal, c.speed), c.expected);
  }
}

}  // namespace
