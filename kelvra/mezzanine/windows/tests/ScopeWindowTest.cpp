// The scope window: a waveform renderer's pictures go through the window's
// texture ring and are drawn as a trace in the effect's fill colour over a
// generated graticule, checked against the numpy model; the trace's place
// on the graticule and the graticule's opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/scopes/YScopeRenderer.h"
#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoAnalyzer.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "picture/PixelFormat.h"

namespace {

using kelvra::mezzanine::GraticuleDescriptor;
using kelvra::mezzanine::ScopeWindow;
using kelvra::mezzanine::ShaderEffect;
using namespace windowtest;
namespace fmt = qd::bitmap::fmt;

// The luma waveform's graticule as the scope panel describes it: the
// renderer's 256 x 256 picture covers the 496 x 337 scale at (7, 12) of a
// 559 x 367 picture.
GraticuleDescriptor WaveformY(const char16_t* path) {
  GraticuleDescriptor d;
  d.imagePath = path;
  d.traceX = 0, d.traceY = 0, d.traceWidth = 256, d.traceHeight = 256;
  d.unitsX = 256, d.unitsY = 256;
  d.scaleLeft = 7, d.scaleTop = 12;
  d.imageWidth = 559, d.imageHeight = 367;
  d.scaleWidth = 496, d.scaleHeight = 337;
  return d;
}

TEST(ScopeWindowTest, AWaveformOfColourBarsIsDrawnOverItsGraticuleAsTheModelSays) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 with numpy missing";
  qd::imageio::RegisterImageIOClasses();
  Screen screen;
  const std::string dir = kelvra::testkit::SharedTempDir();
  const std::string graticule = dir + "/scope-graticule.png", barsFile = dir + "/scope-bars.yuy2";
  ASSERT_TRUE(kelvra::testkit::RunCommand(Model() + " graticule 559 367 " + graticule));
  ASSERT_TRUE(kelvra::testkit::RunCommand(Model() + " bars " + barsFile));

  Counted<ScopeWindow> window;
  screen.Open(window, 0, 0, 600, 400);
  const std::u16string path(graticule.begin(), graticule.end());
  window.SetGraticule(WaveformY(path.c_str()));
  const float bounds[4] = {0, 0, 600, 400};
  window.SetBounds(bounds);
  window.SetOverlayOpacity(180);
  ShaderEffect* e = window.GetShaderEffect();
  e->SetAlphaScale(0.7f);
  e->SetFillColour(0.2f, 0.9f, 0.4f);
  EXPECT_EQ(e->GetFlags(), 1u | 16 | 0x400);

  // Colour bars through the luma waveform renderer into the window.
  qd::bitmap::bitmap_t bars = videotest::MakeFrame(fmt::YUY2, 720, 576);
  const std::vector<std::uint8_t> bytes = ReadFile(barsFile);
  ASSERT_EQ(bytes.size(), 720u * 2 * 576);
  for (std::uint32_t y = 0; y < 576; ++y)
    std::memcpy(bars.planes[0] + y * bars.rowBytes[0], &bytes[y * 1440], 1440);
  qd::ctrl::YScopeRenderer renderer;
  renderer.SetOutput(&window);
  qd::ctrl::VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(renderer.GetAnalysisMask());
  qd::ctrl::VideoAnalysis* analysis = videotest::Analyze(analyzer, bars);
  renderer.OnAnalysis(analysis);
  EXPECT_EQ(window.GetTextureProvider()->GetFormat().fourcc, fmt::A8);  // taken as 8-bit intensity

  // The renderer's picture, for the model.
  qd::bitmap::bitmap_t trace = videotest::MakeFrame(fmt::A8, 256, 256);
  std::memset(trace.planes[0], 0, static_cast<std::size_t>(trace.rowBytes[0]) * 256);
  renderer.Render(analysis, &trace);
  analysis->Release();
  const std::string traceFile = dir + "/scope-trace.a8";
  {
    std::ofstream out(traceFile, std::ios::binary);
    for (std::uint32_t y = 0; y < 256; ++y)
      out.write(reinterpret_cast<const char*>(trace.planes[0] + y * trace.rowBytes[0]), 256);
  }

  const QImage shot = screen.Redraw(window);
  const std::string png = dir + "/scope-waveform.png";
  ASSERT_TRUE(shot.save(QString::fromStdString(png)));
  float traceRect[4];
  window.GetTraceRect(traceRect);
  const auto g = window.GetGeometry();
  std::ostringstream spec;
  spec << "[{\"kind\": \"scope\", \"name\": \"waveform-y\", \"screenshot\": \"" << png
       << "\", \"window\": [600, 400], "
       << "\"graticuleFile\": \"" << graticule << "\", \"traceFile\": \"" << traceFile
       << "\", \"pictureRect\": " << Floats(g.pictureRect, 4) << ", \"traceRect\": " << Floats(traceRect, 4)
       << ", \"opacity\": 180, \"effect\": {\"flags\": " << e->GetFlags()
       << ", \"gain\": 25, \"saturation\": 25, \"hue\": 0, \"contrast\": 50, \"alphaScale\": 0.7, "
          "\"fill\": [0.2, 0.9, 0.4]}}]\n";
  const std::string specFile = dir + "/scope-cases.json";
  std::ofstream(specFile) << spec.str();
  int status = -1;
  const std::string out = kelvra::testkit::RunTool(Model() + " check " + specFile, &status);
  EXPECT_EQ(status, 0) << out;
  std::printf("%s", out.c_str());
  renderer.SetOutput(nullptr);
}

TEST(ScopeWindowTest, TheTraceLiesOnTheScaleAndTheOpacityIsRoundedIntoRange) {
  Screen screen;
  Counted<ScopeWindow> window;
  screen.Open(window, 0, 0, 559, 367);
  // The graticule does not load: the window goes on without it.
  window.SetGraticule(WaveformY(u"/nowhere/graticule.png"));
  float t[4];
  window.GetTraceRect(t);
  EXPECT_EQ(Floats(t, 4), "[7, 12, 503, 349]");
  const float twice[4] = {0, 0, 1118, 734};
  window.SetBounds(twice);
  window.GetTraceRect(t);
  EXPECT_EQ(Floats(t, 4), "[14, 24, 1006, 698]");

  EXPECT_EQ(window.GetOverlayColour(), 0xCD000000u);
  const struct {
    float value;
    std::uint32_t opacity;
  } cases[] = {{300, 255}, {127.4f, 127}, {127.5f, 128},
               {0, 0},     {-20, 0},      {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    window.SetOverlayOpacity(c.value);
    EXPECT_EQ(window.GetOverlayColour(), c.opacity << 24) << c.value;
  }
}

// The scope's pictures are its own: taking one tells the crossbar's
// listeners of no video texture or format (they would take the scope's
// 256 x 256 for the camera's picture).
TEST(ScopeWindowTest, ItsPicturesAreNotAnnouncedAsTheVideosFormat) {
  struct Listener : kelvra::mezzanine::Crossbar::CrossbarUIListener {
    void OnVideoTextureChanged(kelvra::mezzanine::Crossbar*, std::uint32_t) override { ++notices; }
    void OnVideoFormatChanged(kelvra::mezzanine::Crossbar*, float, float, float) override { ++notices; }
    int notices = 0;
  } listener;
  Screen screen;
  Counted<ScopeWindow> window;
  screen.Open(window, 0, 0, 559, 367);
  window.SetGraticule(WaveformY(u"/nowhere/graticule.png"));
  kelvra::mezzanine::Crossbar* crossbar = kelvra::mezzanine::Crossbar::GetInstance();
  crossbar->AddUIListener(&listener);
  qd::bitmap::bitmap_t trace = videotest::MakeFrame(fmt::A8, 256, 256);
  std::memset(trace.planes[0], 40, static_cast<std::size_t>(trace.rowBytes[0]) * 256);
  window.Deliver(trace);
  window.Deliver(trace);
  crossbar->RemoveUIListener(&listener);
  EXPECT_EQ(window.GetTextureProvider()->GetFormat().width, 256u) << "the picture was taken";
  EXPECT_EQ(listener.notices, 0);
}

}  // namespace
