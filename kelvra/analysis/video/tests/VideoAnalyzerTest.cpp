/*
 * Runs whole frames through a VideoAnalyzer and checks the published analysis data, and calls the
 * two scaling functions directly with hand-made counts. Most tests follow one path: fill a frame,
 * request analyses by bit mask, set parameters if needed, then call Measure and read the result.
 * Requests and parameters have to be in place before the frame they should affect. Expected values
 * come from short sums on uniform pictures, or from a sample-by-sample calculation inside the test
 * for random ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoAccumulate.h"
#include "framework/os/ProcessorFeatures.h"

namespace {

using namespace videotest;
using namespace qd::ctrl;
namespace fmt = qd::bitmap::fmt;

// An analysis is reference counted, so the smart pointer has to give its reference back with
// Release instead of deleting it.
struct Released {
  void operator()(VideoAnalysis* a) const { a->Release(); }
};
using AnalysisPtr = std::unique_ptr<VideoAnalysis, Released>;

// Takes over the reference that Analyze returns. A null result is harmless, since unique_ptr does
// not call its deleter on null.
AnalysisPtr Measure(VideoAnalyzer& analyzer, const bitmap_t& frame) {
  return AnalysisPtr(Analyze(analyzer, frame));
}

TEST(VideoAnalyzerTest, UniformGreyFrameLightsOneLevel) {
  bitmap_t frame = MakeFrame(fmt::YUY2, 720, 576);
  FillYuy2(frame, 100, 128, 128);
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaHistogram | AnalyzeYWaveform | AnalyzeRWaveform);
  AnalysisPtr a = Measure(analyzer, frame);
  const VideoAnalysisData& d = *a->Data();
  // The table has one entry more than the 256 levels, and that entry has to be zero too.
  for (int level = 0; level < 257; ++level)
    EXPECT_EQ(d.lumaHistogram[level], level == 100 ? 255 : 0) << level;

  // 360 pairs at step 181: the last pair lands in column 253, none in 254 or 255.
  for (int column = 0; column < 256; ++column) {
    // The strict comparison keeps the lowest of equally bright levels, and at stays -1 for a
    // column without light.
    int brightest = 0, at = -1;
    for (int level = 0; level < 256; ++level)
      if (d.yWaveform[level * 256 + column] > brightest)
        brightest = d.yWaveform[level * 256 + column], at = level;
    if (column > 253) {
      EXPECT_EQ(brightest, 0) << column;
      continue;
    }
    EXPECT_EQ(at, 100) << column;
    // The brightest cell of a column is 255 or a little below.
    EXPECT_GE(brightest, 250) << column;
  }
  // The RGB waveform of 720 pixels runs from column 2 (start 480, step 90) to 255.
  auto rColumnUsed = [&](int column) {
    // Scans the levels of one column, whose cells lie 256 bytes apart.
    for (int level = 0; level < 256; ++level)
      if (d.rWaveform[level * 256 + column]) return true;
    return false;
  };
  EXPECT_FALSE(rColumnUsed(0));
  EXPECT_FALSE(rColumnUsed(1));
  EXPECT_TRUE(rColumnUsed(2));
  EXPECT_TRUE(rColumnUsed(255));
}

TEST(VideoAnalyzerTest, LumaChecksAloneLeaveTheScopeImagesEmpty) {
  bitmap_t frame = MakeFrame(fmt::YUY2, 64, 16);
  FillYuy2(frame, 200, 90, 170);
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeLumaChecks);
  AnalysisPtr a = Measure(analyzer, frame);
  const VideoAnalysisData& d = *a->Data();
  EXPECT_TRUE(
      std::all_of(std::begin(d.lumaHistogram), std::end(d.lumaHistogram), [](auto v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(d.vectorscope), std::end(d.vectorscope), [](auto v) { return v == 0; }));
  EXPECT_TRUE(std::all_of(std::begin(d.yWaveform), std::end(d.yWaveform), [](auto v) { return v == 0; }));
}

TEST(VideoAnalyzerTest, HistogramScaling) {
  struct Case {
    std::uint32_t largest, count, expected;
  } cases[] = {
      {255, 255, 255},
      {255, 1, 1},
      {255, 0, 0},
      // 100,000 shifts every count right by 2: 3 vanishes, 4 survives as at least 1.
      {100000, 100000, 255},
      {100000, 3, 0},
      {100000, 4, 1},
  };
  for (const Case& c : cases) {
    // The first count is the largest and sets the scale for the second, so out[0] is 255 in every
    // case.
    std::uint32_t counts[2] = {c.largest, c.count};
    // The 7s show that a result of 0 was really written.
    std::uint8_t out[2] = {7, 7};
    ScaleHistogram(out, counts, 2);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], c.expected) << c.largest << " " << c.count;
  }
  // With all counts zero there is no scale, and the output keeps what it held, so a caller who
  // needs zeros has to clear it first.
  std::uint32_t zero[3] = {};
  std::uint8_t untouched[3] = {9, 9, 9};
  ScaleHistogram(untouched, zero, 3);
  EXPECT_EQ(untouched[1], 9);
}

// The vector form multiplies by 65280 / largest and keeps the high byte: for 1000 that is 65 *
// 1000 = 65000, giving 253, and for 40000 the factor is 1, giving 156. The other form has a finer
// factor and rounds up, so its largest count gives 255 in these cases.
TEST(VideoAnalyzerTest, WaveformScalingForms) {
  struct Case {
    std::uint16_t largest;
    bool vector;
    int brightest;
  } cases[] = {
      {1000, true, 253},
      {1152, true, 252},
      {1000, false, 255},
      {1152, false, 255},
      // Counts above 32,767 are still the largest of their column.
      {40000, true, 156},
      {40000, false, 255},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> counts(65536, 0);
    // Both counts are in column 5, at levels 10 and 20, because a column is scaled by its own
    // largest count.
    counts[10 * 256 + 5] = c.largest;
    counts[20 * 256 + 5] = 100;
    // Filling with 1 makes an empty column's cells visible if they are not set to 0.
    std::vector<std::uint8_t> out(65536, 1);
    ScaleWaveform(out.data(), counts.data(), c.vector);
    EXPECT_EQ(out[10 * 256 + 5], c.brightest) << c.largest << " " << c.vector;
    EXPECT_LT(out[20 * 256 + 5], out[10 * 256 + 5]);
    EXPECT_EQ(out[0], 0);  // an empty column is dark in both forms
  }
}

// Random counts over the whole 16-bit range, in tables with spare cells after
// each level, scaled cell by cell as each form defines it.
TEST(VideoAnalyzerTest, WaveformScalingOfRandomCounts) {
  std::mt19937 random(3);
  for (std::uint32_t levelCells : {256u, 288u}) {
    std::vector<std::uint16_t> counts(256 * levelCells);
    // The random shift of 0 to 31 bits mixes large counts with small ones and zeros; a shift of 31
    // leaves 0 or 1.
    for (auto& c : counts) c = static_cast<std::uint16_t>(random() >> (random() % 32));
    for (int column = 0; column < 256; column += 17)  // a few empty columns
      for (std::uint32_t level = 0; level < 256; ++level) counts[level * levelCells + column] = 0;
    for (bool vector : {true, false}) {
      std::vector<std::uint8_t> out(65536, 1);
      // The counts may have 288 cells per level, but the output is packed at 256, so the two are
      // indexed differently below.
      ScaleWaveform(out.data(), counts.data(), vector, levelCells);
      for (std::uint32_t column = 0; column < 256; ++column) {
        std::uint32_t largest = 0;
        for (std::uint32_t level = 0; level < 256; ++level)
          largest = std::max<std::uint32_t>(largest, counts[level * levelCells + column]);
        for (std::uint32_t level = 0; level < 256; ++level) {
          const std::uint32_t count = counts[level * levelCells + column];
          // In the vector form an empty column uses factor 1 to avoid dividing by zero, and its
          // zero counts stay 0. The other form adds 0xFFFF before the shift, so a count of 1
          // beside a largest of 1000 gives (16711 + 65535) >> 16 = 1 and does not vanish.
          std::uint32_t want;
          if (vector)
            want = ((count * (largest ? 65280 / largest : 1)) & 0xFFFF) >> 8;
          else
            want = largest ? (count * (0xFF0000 / largest) + 0xFFFF) >> 16 : 0;
          ASSERT_EQ(out[level * 256 + column], want)
              << levelCells << " " << vector << " " << column << " " << level;
        }
      }
    }
  }
}

TEST(VideoAnalyzerTest, RequestsAreCountedPerBit) {
  VideoAnalyzer analyzer;
  EXPECT_FALSE(analyzer.IsAnalysisRequested());
  // Bit 0x1000 is now requested twice in all, and 0x1 and 0x40 once. Removing 0x1001 therefore
  // clears 0x1 but leaves 0x1000 standing.
  analyzer.AddAnalysisRequest(0x1001);
  analyzer.AddAnalysisRequest(0x1040);
  analyzer.RemoveAnalysisRequest(0x1001);
  EXPECT_EQ(analyzer.RequestedMask(), 0x1040u);
  analyzer.RemoveAnalysisRequest(0x80);  // never added: nothing changes
  EXPECT_EQ(analyzer.RequestedMask(), 0x1040u);
  analyzer.RemoveAnalysisRequest(0x1040);
  EXPECT_FALSE(analyzer.IsAnalysisRequested());
  // No frame started: nothing to hand back, and the frame-done event stays unset.
  EXPECT_EQ(analyzer.EndFrame(nullptr, 0), nullptr);
  // Wait(0) returns true when the time runs out with the event unset, and false once it is set.
  EXPECT_TRUE(analyzer.FrameDone().Wait(0));
  bitmap_t frame = MakeFrame(fmt::YUY2, 16, 2);
  // No analysis is requested any more, yet passing a frame through still sets the frame-done
  // event.
  Measure(analyzer, frame);
  EXPECT_FALSE(analyzer.FrameDone().Wait(0));
}

// A 24-bit frame's RGB analysis sees the frame's own pixels, and the frame is
// left as the camera delivered it.
TEST(VideoAnalyzerTest, RgbFramesKeepTheirPixels) {
  bitmap_t frame = MakeFrame(fmt::BGR8, 16, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) {
      // Rows are found through rowBytes, which may be larger than the 48 bytes of pixels.
      std::uint8_t* p = frame.planes[0] + y * frame.rowBytes[0] + 3 * x;
      p[0] = 200, p[1] = 50, p[2] = 10;  // R, G, B
    }
  // The copy covers whole rows, including any padding after the pixels.
  const std::vector<std::uint8_t> before(frame.planes[0], frame.planes[0] + frame.rowBytes[0] * 4);
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeRHistogram | AnalyzeBHistogram | AnalyzeSweptRGBLine2);
  AnalysisPtr a = Measure(analyzer, frame);
  EXPECT_EQ(a->Data()->rHistogram[200], 255);
  EXPECT_EQ(a->Data()->bHistogram[10], 255);
  EXPECT_EQ(a->Data()->sweptRGBLine2[0], 10);  // B, G, R, pad
  EXPECT_EQ(a->Data()->sweptRGBLine2[2], 200);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.planes[0], frame.planes[0] + frame.rowBytes[0] * 4), before);
}

TEST(VideoAnalyzerTest, SweptLinesFollowTheirFractions) {
  bitmap_t frame = MakeFrame(fmt::YUY2, 8, 10);
  // Each row is filled with 20 plus its own number, so a swept line's first byte tells which row
  // was taken: 22 means row 2 and 29 means row 9.
  for (std::uint32_t y = 0; y < 10; ++y) std::fill_n(frame.planes[0] + y * frame.rowBytes[0], 16, 20 + y);
  VideoAnalyzer analyzer;
  VideoAnalyzerParams p = kVideoAnalyzerDefaults;
  p.sweptLine1 = 0.25f;  // 2.5 rounds to 2 (ties to even)
  p.sweptLine2 = 1.0f;   // the last row, not past it
  analyzer.SetParameters(p);
  analyzer.AddAnalysisRequest(AnalyzeSweptLine1 | AnalyzeSweptLine2);
  AnalysisPtr a = Measure(analyzer, frame);
  EXPECT_EQ(a->Data()->sweptLine1[0], 22);
  EXPECT_EQ(a->Data()->sweptLine2[0], 29);
  EXPECT_EQ(a->Data()->frameWidth, 8u);
}

// White centre: the luma range, white balance and focus of the centre rectangle.
TEST(VideoAnalyzerTest, WhiteCentreMeasures) {
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(AnalyzeWhiteCenterRange | AnalyzeWhiteBalance | AnalyzeFocus);

  bitmap_t grey = MakeFrame(fmt::YUY2, 128, 64);
  FillYuy2(grey, 128, 128, 128);
  AnalysisPtr a = Measure(analyzer, grey);
  // All 8192 pixels have level 128, so it is both the lowest and the highest level with enough
  // samples.
  EXPECT_EQ(a->Data()->whiteCenterLow, 128);
  EXPECT_EQ(a->Data()->whiteCenterHigh, 128);
  EXPECT_EQ(a->Data()->whiteBalance, 255.0f);  // neutral
  EXPECT_EQ(a->Data()->focus, 0.0f);           // flat

  bitmap_t colour = MakeFrame(fmt::YUY2, 128, 64);
  // Both chroma values are 112 away from neutral. That averages 112 / 255 = 0.44 of full scale,
  // and -30 * ln(0.44) is about 25, below the limit of 30.
  FillYuy2(colour, 128, 16, 240);
  a = Measure(analyzer, colour);
  EXPECT_LT(a->Data()->whiteBalance, 30.0f);

  // Vertical stripes two pixels wide have edges everywhere.
  bitmap_t stripes = MakeFrame(fmt::YUY2, 128, 64);
  FillYuy2(stripes, 128, 128, 128);
  // Every second pair is raised to 235 while the one after it stays at 128.
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t k = 0; k < 64; k += 2) {
      std::uint8_t* p = stripes.planes[0] + y * stripes.rowBytes[0] + 4 * k;
      p[0] = p[2] = 235;
    }
  a = Measure(analyzer, stripes);
  EXPECT_GT(a->Data()->focus, 0.1f);

  // Fewer than 256 samples of every level: low and high both 255.
  bitmap_t small = MakeFrame(fmt::YUY2, 16, 8);
  // 16 by 8 pixels are 128 samples, too few for a level to reach 256.
  FillYuy2(small, 60, 128, 128);
  a = Measure(analyzer, small);
  EXPECT_EQ(a->Data()->whiteCenterLow, 255);
  EXPECT_EQ(a->Data()->whiteCenterHigh, 255);

  // A centre 4 pixels wide counts no edges.
  VideoAnalyzerParams p = kVideoAnalyzerDefaults;
  // Of 128 pixels, 0.5 and 0.53125 are 64 and 68.
  p.whiteCenter = {0.5f, 0.0f, 0.53125f, 1.0f};
  analyzer.SetParameters(p);
  a = Measure(analyzer, stripes);
  EXPECT_EQ(a->Data()->focus, 0.0f);
}

// A picture wider than the analysis reads is measured on its first 2,048
// pixels without touching memory past the work rows.
// White-centre range, white balance and focus of pictures with flat parts,
// gradients and noise, against the measures worked out sample by sample, for
// centres of several widths (whole steps of four pairs and leftovers).
TEST(VideoAnalyzerTest, WhiteCentreMeasuresMatchSampleBySample) {
  // One generator serves all four widths in turn, so changing the list of widths also changes the
  // noise in the pictures after it.
  std::mt19937 random(8);
  for (std::uint32_t width : {64u, 150u, 718u, 1920u}) {
    SCOPED_TRACE(width);
    const std::uint32_t height = 48;
    bitmap_t frame = MakeFrame(fmt::YUY2, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width * 2; ++x) {
        // Patches of 40 bytes by 12 rows take turns as noise, flat 100 and a gradient.
        const std::uint32_t area = (x / 40 + y / 12) % 3;
        frame.planes[0][y * frame.rowBytes[0] + x] = static_cast<std::uint8_t>(area == 0   ? random()
                                                                               : area == 1 ? 100
                                                                                           : x * 3 + y * 5);
      }
    VideoAnalyzer analyzer;
    VideoAnalyzerParams params = kVideoAnalyzerDefaults;
    params.whiteCenter = {0.1f, 0.05f, 0.93f, 0.9f};
    analyzer.SetParameters(params);
    analyzer.AddAnalysisRequest(AnalyzeWhiteCenterRange | AnalyzeWhiteBalance | AnalyzeFocus);
    AnalysisPtr a = Measure(analyzer, frame);

    // nearbyint rounds halves to the even number in the default rounding mode, and the expected
    // rectangle depends on that.
    const std::uint32_t top = static_cast<std::uint32_t>(std::nearbyint(0.05f * height));
    const std::uint32_t bottom = static_cast<std::uint32_t>(std::nearbyint(0.9f * height));
    // The left edge is moved down to an even pixel so that the centre starts on a whole pair. For
    // width 150 the edges are 15, cut to 14, and 140, which gives 126 pixels or 63 pairs.
    const std::uint32_t left = static_cast<std::uint32_t>(std::nearbyint(0.1f * width)) & ~1u;
    const std::uint32_t right = static_cast<std::uint32_t>(std::nearbyint(0.93f * width));
    const std::uint32_t centre = (right - left) & ~1u, pairs = centre / 2;
    // Reads a byte counted from the centre's left edge, at two bytes per pixel. It returns int so
    // that the differences below can be negative.
    auto at = [&](std::uint32_t y, std::uint32_t byte) {
      return static_cast<int>(frame.planes[0][y * frame.rowBytes[0] + left * 2 + byte]);
    };
    std::uint32_t histogram[256] = {};
    std::uint64_t sumU = 0, sumV = 0, edges = 0;
    // 0.1 * 256 is 25.6, rounded to 26. The analyzer runs with its default focus setting, so this
    // number has to agree with that default.
    const int threshold = static_cast<int>(std::nearbyint(0.1f * 256.0));
    for (std::uint32_t y = top; y < bottom; ++y) {
      for (std::uint32_t k = 0; k < pairs; ++k) {
        ++histogram[at(y, 4 * k)];
        ++histogram[at(y, 4 * k + 2)];
        sumU += static_cast<std::uint64_t>(std::abs(at(y, 4 * k + 1) - 128));
        sumV += static_cast<std::uint64_t>(std::abs(at(y, 4 * k + 3) - 128));
      }
      // The edge window reaches two rows up and one down, so rows near the frame's top and bottom
      // count no edges. A centre under 6 pixels has no inner pair. The level and chroma sums above
      // still include such rows.
      if (y < 2 || y + 2 >= height || centre < 6) continue;
      for (std::uint32_t k = 1; k + 1 < pairs; ++k) {
        // Sums eight samples for each of the pair's two luma positions: four rows of this pair and
        // the one to its left.
        int a0 = 0, a1 = 0;
        for (std::uint32_t r = y - 2; r <= y + 1; ++r)
          for (std::uint32_t q = k - 1; q <= k; ++q) a0 += at(r, 4 * q), a1 += at(r, 4 * q + 2);
        // Eight times the pixel minus the sum of eight samples is eight times its distance from
        // their mean, so flat parts give 0 without any division.
        const int d0 = 8 * at(y, 4 * k) - a0, d1 = 8 * at(y, 4 * k + 2) - a1;
        // Comparing squares avoids a square root; a pair over the threshold counts as two edge
        // pixels.
        if (d0 * d0 + d1 * d1 > threshold * threshold) edges += 2;
      }
    }
    // Low stays 255 if no level below that has 256 samples. The search for high then has nothing
    // to go through and ends at 255 too.
    int low = 255;
    for (int level = 0; level < 255; ++level)
      if (histogram[level] >= 256) {
        low = level;
        break;
      }
    // High falls back to low when no level above it has enough samples.
    int high = low;
    for (int level = 255; level > low; --level)
      if (histogram[level] >= 256) {
        high = level;
        break;
      }
    // A pair has one U and one V sample, so the pixel count is also the number of chroma samples
    // summed.
    const double area = static_cast<double>(bottom - top) * centre;
    EXPECT_EQ(a->Data()->whiteCenterLow, low);
    EXPECT_EQ(a->Data()->whiteCenterHigh, high);
    // The floats are compared exactly, so the calculation is done in double and narrowed once at
    // the end. For a fully neutral centre the logarithm would be minus infinity, and the minimum
    // turns that into 255.
    EXPECT_EQ(a->Data()->whiteBalance,
              static_cast<float>(
                  std::min(255.0, -30.0 * std::log(static_cast<double>(sumU + sumV) / (area * 255.0)))));
    EXPECT_EQ(a->Data()->focus, static_cast<float>(static_cast<double>(edges) / area));
    // Makes sure that the focus comparison did not just match zero with zero.
    EXPECT_GT(edges, 0u);
  }
}

TEST(VideoAnalyzerTest, WidePicturesAreCutAtTheAnalysedWidth) {
  // The frame is twice as wide as the 2,048 pixels the result reports.
  bitmap_t frame = MakeFrame(fmt::UYVY, 4096, 4);
  FillRandom(frame, 7);
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(kAllAnalyses);
  AnalysisPtr a = Measure(analyzer, frame);
  EXPECT_EQ(a->Data()->frameWidth, 2048u);
}

}  // namespace

namespace {

// Sharing a frame's rows among lanes gives the very bytes one lane gives.
TEST(VideoAnalyzerTest, LanesDoNotChangeResults) {
  // All runs share this one random frame, but each builds its own analyzer, so no state passes
  // from one lane count to the next.
  bitmap_t frame = MakeFrame(fmt::YUY2, 720, 300);
  FillRandom(frame, 11);
  auto run = [&](std::uint32_t lanes) {
    VideoAnalyzer analyzer;
    analyzer.SetLanes(lanes);
    analyzer.AddAnalysisRequest(kAllAnalyses);
    AnalysisPtr a = Measure(analyzer, frame);
    // Copies the whole data structure as bytes, because the analysis is released when the lambda
    // returns. Any padding or field left unset would take part in the comparison too.
    return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(a->Data()),
                                     reinterpret_cast<const std::uint8_t*>(a->Data() + 1));
  };
  const std::vector<std::uint8_t> one = run(1);
  EXPECT_EQ(run(3), one);
  EXPECT_EQ(run(8), one);
}

}  // namespace
