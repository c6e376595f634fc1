// The camera setup meters from crafted analyses: the bar lengths at the ends
// and in the middle of each range, and the exposure meter's two bars.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Source/UI/Aimwell/FocusMeterRenderer.h"
#include "Source/UI/Aimwell/LumaMeterRenderer.h"
#include "Source/UI/Aimwell/WhiteBalanceMeterRenderer.h"
#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoAnalysis.h"
#include "analysis/video/VideoAnalyzer.h"
#include "picture/PixelFormat.h"

namespace kelvra::ui {
namespace {

namespace fmt = qd::bitmap::fmt;

struct Released {
  void operator()(qd::RefCounted* r) const { r->Release(); }
};

qd::bitmap::bitmap_t Picture(std::uint32_t height) {
  qd::bitmap::bitmap_t picture;
  picture.width = 256;
  picture.height = height;
  picture.fourcc = fmt::A8R8G8B8;
  picture.bytesPerPixel = 4;
  picture.SetStride(16);
  picture.Allocate();
  // Garbage the renderer must clear.
  for (std::uint32_t y = 0; y < height; ++y)
    std::memset(picture.planes[0] + y * picture.rowBytes[0], 0x5A, 1024);
  return picture;
}

// The lit pixels of a row: each pixel must be all 0xFF or all 0; -1 when a
// pixel is neither or the lit ones are not one run from pixel 0.
int LitRun(const qd::bitmap::bitmap_t& picture, std::uint32_t y) {
  const std::uint8_t* row = picture.planes[0] + y * picture.rowBytes[0];
  int lit = 0;
  bool ended = false;
  for (int x = 0; x < 256; ++x) {
    const std::uint32_t v = row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | row[4 * x + 3] << 24;
    if (v == 0xFFFFFFFFu) {
      if (ended) return -1;
      ++lit;
    } else if (v == 0) {
      ended = true;
    } else {
      return -1;
    }
  }
  return lit;
}

std::unique_ptr<qd::ctrl::VideoAnalysis, Released> Analysis(float focus, float white, int low, int high) {
  std::unique_ptr<qd::ctrl::VideoAnalysis, Released> a(new qd::ctrl::VideoAnalysis);
  a->Data()->focus = focus;
  a->Data()->whiteBalance = white;
  a->Data()->whiteCenterLow = static_cast<std::uint8_t>(low);
  a->Data()->whiteCenterHigh = static_cast<std::uint8_t>(high);
  return a;
}

TEST(MeterRenderer, FocusAndWhiteBalanceBarsLightFromPixelZeroToTheScaledValue) {
  std::unique_ptr<FocusMeterRenderer, Released> focus(new FocusMeterRenderer);
  std::unique_ptr<WhiteBalanceMeterRenderer, Released> white(new WhiteBalanceMeterRenderer);
  EXPECT_EQ(focus->GetAnalysisMask(), 0x10000u);
  EXPECT_EQ(white->GetAnalysisMask(), 0x8000u);
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(focus->GetOutputSize(&w, &h)) << "32-bit ARGB";
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 20u);
  const struct {
    float focus, white;
    int lit;
  } cases[] = {{0.4f, -3.0f, 1},      // below the range: pixel 0 only
               {0.5f, 0.0f, 1},       // the range's foot: length 0
               {0.75f, 127.5f, 129},  // the middle: pixels 0 to 128
               {1.0f, 255.0f, 256},   // the top: every pixel
               {1.7f, 300.0f, 256}};  // above: every pixel
  for (const auto& c : cases) {
    auto analysis = Analysis(c.focus, c.white, 0, 0);
    for (qd::ctrl::VideoScopeRenderBase* r : {static_cast<qd::ctrl::VideoScopeRenderBase*>(focus.get()),
                                              static_cast<qd::ctrl::VideoScopeRenderBase*>(white.get())}) {
      qd::bitmap::bitmap_t picture = Picture(20);
      r->Render(analysis.get(), &picture);
      for (std::uint32_t y = 0; y < 20; ++y) ASSERT_EQ(LitRun(picture, y), c.lit) << c.focus << " row " << y;
    }
  }
}

TEST(MeterRenderer, ExposureBarsShowTheDarkestAndBrightestLevels) {
  std::unique_ptr<LumaMeterRenderer, Released> luma(new LumaMeterRenderer);
  EXPECT_EQ(luma->GetAnalysisMask(), 0x4000u);
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(luma->GetOutputSize(&w, &h));
  EXPECT_EQ(h, 40u);
  const struct {
    int darkest, brightest;
    int upper, lower;
  } cases[] = {{16, 235, 256, 236},  // 16 is raised to 36; 235 gives 235.85
               {144, 30, 128, 0},    // darkest 144: 0 to 127; brightest below 36: empty
               {253, 255, 0, 256},   // darkest above 252: empty; 255 is lowered to 252
               {36, 36, 256, 0}};
  for (const auto& c : cases) {
    auto analysis = Analysis(0, 0, c.darkest, c.brightest);
    qd::bitmap::bitmap_t picture = Picture(40);
    luma->Render(analysis.get(), &picture);
    for (std::uint32_t y = 0; y < 20; ++y)
      ASSERT_EQ(LitRun(picture, y), c.upper) << c.darkest << " row " << y;
    for (std::uint32_t y = 20; y < 40; ++y)
      ASSERT_EQ(LitRun(picture, y), c.lower) << c.brightest << " row " << y;
    EXPECT_EQ(luma->GetShownDarkest(), c.darkest);
  }
}

// Through the real analyzer: a flat grey picture has no colour in its
// measuring frame, so the white-balance bar is full.
TEST(MeterRenderer, AFlatGreyPictureFillsTheWhiteBalanceBar) {
  qd::bitmap::bitmap_t grey = videotest::MakeFrame(fmt::YUY2, 720, 576);
  videotest::FillYuy2(grey, 128, 128, 128);
  qd::ctrl::VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(WhiteBalanceMeterRenderer::kMask);
  std::unique_ptr<qd::ctrl::VideoAnalysis, Released> analysis(videotest::Analyze(analyzer, grey));
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->Data()->whiteBalance, 255.0f);
  std::unique_ptr<WhiteBalanceMeterRenderer, Released> white(new WhiteBalanceMeterRenderer);
  qd::bitmap::bitmap_t picture = Picture(20);
  white->Render(analysis.get(), &picture);
  for (std::uint32_t y = 0; y < 20; ++y) EXPECT_EQ(LitRun(picture, y), 256) << y;
}

}  // namespace
}  // namespace kelvra::ui
