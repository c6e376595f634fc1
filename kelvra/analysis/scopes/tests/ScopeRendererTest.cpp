#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PngFile.h"
#include "analysis/scopes/BHistogramRenderer.h"
#include "analysis/scopes/ChromaScopeRenderer.h"
#include "analysis/scopes/DrawTrace.h"
#include "analysis/scopes/HistogramParadeRenderer.h"
#include "analysis/scopes/LumaScopeRenderer.h"
#include "analysis/scopes/ParadeScopeRenderer.h"
#include "analysis/scopes/RGBParadeScopeRenderer.h"
#include "analysis/scopes/UScopeRenderer.h"
#include "analysis/scopes/YScopeRenderer.h"
#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "base/Clock.h"
#include "capture/ctrl/VideoAnalysisDestination.h"

namespace {

using namespace videotest;
using namespace qd::ctrl;
namespace fmt = qd::bitmap::fmt;

// The scope window's end: keeps the last picture delivered.
class Capture : public ScopeOutput {
 public:
  explicit Capture(bool a8 = true) : a8_(a8) {}
  bool AcceptsA8() override { return a8_; }
  void Deliver(const bitmap_t& picture) override {
    last.Assign(picture);
    ++delivered;
  }
  bitmap_t last;
  int delivered = 0;

 private:
  bool a8_;
};

// The scope stream's wait for a picture runs on the process clock: on a
// clock that stands still it lasts until the picture is drawn, so every
// picture is out when OnAnalysis returns, however busy the machine is.
class StandingClock : public ::testing::Environment {
 public:
  void SetUp() override { base::SetClock(&clock_); }
  void TearDown() override { base::SetClock(nullptr); }

 private:
  base::ManualClock clock_;
};
const ::testing::Environment* const standing = ::testing::AddGlobalTestEnvironment(new StandingClock);

struct Released {
  void operator()(VideoAnalysis* a) const { a->Release(); }
};
using AnalysisPtr = std::unique_ptr<VideoAnalysis, Released>;
struct ReleasedRenderer {
  void operator()(VideoScopeRenderBase* r) const { r->Release(); }
};
using RendererPtr = std::unique_ptr<VideoScopeRenderBase, ReleasedRenderer>;

// A 720 x 576 test card: a luma ramp above, six colour fields below (the
// swept lines sit on the first row of the fields).
bitmap_t TestCard() {
  bitmap_t frame = MakeFrame(fmt::YUY2, 720, 576);
  const std::uint8_t fields[6][3] = {{210, 16, 146},  {170, 166, 16}, {145, 54, 34},
                                     {106, 202, 222}, {81, 90, 240},  {41, 240, 110}};
  for (std::uint32_t y = 0; y < 576; ++y) {
    std::uint8_t* row = frame.planes[0] + y * frame.rowBytes[0];
    for (std::uint32_t k = 0; k < 360; ++k) {
      std::uint8_t* p = row + 4 * k;
      if (y < 288) {
        p[0] = static_cast<std::uint8_t>(16 + (2 * k) * 219 / 719);
        p[2] = static_cast<std::uint8_t>(16 + (2 * k + 1) * 219 / 719);
        p[1] = p[3] = 128;
      } else {
        const std::uint8_t* f = fields[k / 60];
        p[0] = p[2] = f[0];
        p[1] = f[1];
        p[3] = f[2];
      }
    }
  }
  return frame;
}

AnalysisPtr AnalyzeCard(std::uint32_t mask) {
  static bitmap_t card = TestCard();
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(mask);
  return AnalysisPtr(Analyze(analyzer, card));
}

scopetest::GreyPicture ToGrey(const bitmap_t& b) {
  scopetest::GreyPicture g;
  g.width = b.width;
  g.height = b.height;
  g.pixels.resize(static_cast<std::size_t>(b.width) * b.height);
  for (std::uint32_t y = 0; y < b.height; ++y)
    std::memcpy(&g.pixels[y * b.width], b.planes[0] + y * b.rowBytes[0], b.width);
  return g;
}

// Every scope kind, whole picture and line mode, against pictures checked in.
// KELVRA_UPDATE_GOLDEN=1 writes them anew.
TEST(ScopeRendererTest, PicturesMatchTheGoldenOnes) {
  struct Case {
    const char* name;
    std::function<VideoScopeRenderBase*()> make;
    bool wholePicture;
  } cases[] = {
      {"y_waveform", [] { return new YScopeRenderer; }, true},
      {"y_line", [] { return new YScopeRenderer; }, false},
      {"u_waveform", [] { return new UScopeRenderer; }, true},
      {"yuv_parade", [] { return new ParadeScopeRenderer; }, true},
      {"yuv_parade_line", [] { return new ParadeScopeRenderer; }, false},
      {"rgb_parade", [] { return new RGBParadeScopeRenderer; }, true},
      {"vectorscope", [] { return new ChromaScopeRenderer; }, true},
      {"vectorscope_line", [] { return new ChromaScopeRenderer; }, false},
      {"luma_histogram", [] { return new LumaScopeRenderer; }, true},
      {"histogram_parade", [] { return new HistogramParadeRenderer; }, true},
      {"histogram_parade_line", [] { return new HistogramParadeRenderer; }, false},
      {"b_histogram_line", [] { return new BHistogramRenderer; }, false},
  };
  const bool update = std::getenv("KELVRA_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RendererPtr renderer(c.make());
    renderer->SetWholePictureMode(c.wholePicture);
    Capture capture;
    renderer->SetOutput(&capture);
    AnalysisPtr analysis = AnalyzeCard(renderer->GetAnalysisMask());
    renderer->OnAnalysis(analysis.get());
    ASSERT_EQ(capture.delivered, 1);
    ASSERT_EQ(capture.last.fourcc, fmt::A8);
    const scopetest::GreyPicture ours = ToGrey(capture.last);
    const std::string path =
        SourcePath(std::string("kelvra/analysis/scopes/tests/golden/") + c.name + ".png");
    if (update) {
      ASSERT_TRUE(scopetest::WritePng(path, ours));
      continue;
    }
    scopetest::GreyPicture golden;
    ASSERT_TRUE(scopetest::ReadPng(path, golden)) << path;
    ASSERT_EQ(golden.width, 256u);
    ASSERT_EQ(golden.height, 256u);
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i)
      if (ours.pixels[i] != golden.pixels[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at x " << first % 256 << ", y " << first / 256;
    if (differ) scopetest::WritePng(TempPath(std::string(c.name) + "_ours.png"), ours);
  }
}

TEST(ScopeRendererTest, IntensityTable) {
  YScopeRenderer r;
  const std::uint8_t* t = r.LevelTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[100], 100);  // identity at construction
  r.SetGamma(1);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 255);
  r.SetGamma(0.5);
  EXPECT_EQ(t[64], static_cast<int>(std::nearbyint(255 * std::sqrt(64 / 255.0))));
  r.SetGamma(0);
  EXPECT_EQ(t[64], 64);

  // Intensity 1 lights every non-zero cell of the vectorscope fully.
  ChromaScopeRenderer chroma;
  chroma.SetGamma(1);
  Capture capture;
  chroma.SetOutput(&capture);
  AnalysisPtr analysis = AnalyzeCard(chroma.GetAnalysisMask());
  chroma.OnAnalysis(analysis.get());
  int lit = 0;
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      const int v = capture.last.planes[0][y * capture.last.rowBytes[0] + x];
      EXPECT_TRUE(v == 0 || v == 255);
      lit += v == 255;
    }
  EXPECT_GT(lit, 6);
}

// With 32-bit output, scope images go to the last byte, bars to all four and
// traces to the first.
TEST(ScopeRendererTest, ThirtyTwoBitOutputBytes) {
  Capture capture(false);
  YScopeRenderer y;
  y.SetOutput(&capture);
  AnalysisPtr analysis = AnalyzeCard(0x7FFFF);
  y.OnAnalysis(analysis.get());
  ASSERT_EQ(capture.last.fourcc, fmt::A8R8G8B8);
  bool imageInLast = false;
  for (std::uint32_t i = 0; i < 256 * 256; ++i) {
    const std::uint8_t* p = capture.last.planes[0] + (i / 256) * capture.last.rowBytes[0] + 4 * (i % 256);
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
    imageInLast = imageInLast || p[3] != 0;
  }
  EXPECT_TRUE(imageInLast);

  LumaScopeRenderer bars;
  bars.SetOutput(&capture);
  bars.OnAnalysis(analysis.get());
  const std::uint8_t* bottom = capture.last.planes[0] + 255 * capture.last.rowBytes[0];
  std::uint32_t word;
  std::memcpy(&word, bottom + 4 * 210, 4);  // the top field's luma
  EXPECT_EQ(word, 0xFFFFFFFFu);

  y.SetWholePictureMode(false);
  y.OnAnalysis(analysis.get());
  bool traceInFirst = false;
  for (std::uint32_t i = 0; i < 256 * 256; ++i) {
    const std::uint8_t* p = capture.last.planes[0] + (i / 256) * capture.last.rowBytes[0] + 4 * (i % 256);
    EXPECT_EQ(p[1] | p[2] | p[3], 0);
    traceInFirst = traceInFirst || p[0] != 0;
  }
  EXPECT_TRUE(traceInFirst);
}

TEST(ScopeRendererTest, HistogramParadeLeavesItsLastRow) {
  HistogramParadeRenderer parade;
  bitmap_t picture = MakeFrame(fmt::A8, 256, 256);
  std::memset(picture.planes[0], 0x55, static_cast<std::size_t>(picture.rowBytes[0]) * 256);
  AnalysisPtr analysis = AnalyzeCard(parade.GetAnalysisMask());
  parade.Render(analysis.get(), &picture);
  for (std::uint32_t x = 0; x < 256; ++x) {
    EXPECT_EQ(picture.planes[0][255 * picture.rowBytes[0] + x], 0x55);
    const std::uint8_t v = picture.planes[0][100 * picture.rowBytes[0] + x];
    EXPECT_TRUE(v == 0 || v == 0xFF);
  }
}

TEST(DrawTraceTest, SegmentsClipDotAndDip) {
  bitmap_t p = MakeFrame(fmt::A8, 256, 256);
  auto clear = [&] { std::memset(p.planes[0], 0, static_cast<std::size_t>(p.rowBytes[0]) * 256); };
  auto at = [&](int x, int y) { return p.planes[0][y * p.rowBytes[0] + x]; };
  auto lit = [&] {
    int n = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) n += at(x, y) != 0;
    return n;
  };

  clear();
  DrawTrace(p, 40, 40, 40, 40, 255, 95);  // a point: one dot
  EXPECT_EQ(lit(), 1);
  EXPECT_EQ(at(40, 40), 255);

  clear();
  DrawTrace(p, 0, 10, 300, 10, 255, 95);  // clipped to x 1..254
  EXPECT_EQ(at(0, 10), 0);
  EXPECT_EQ(at(255, 10), 0);
  EXPECT_NE(at(1, 10), 0);
  EXPECT_NE(at(254, 10), 0);

  clear();
  DrawTrace(p, 10, 127, 20, 127, 255, 95);  // bright at the ends, dim halfway
  EXPECT_EQ(at(10, 127), 255);
  EXPECT_EQ(at(20, 127), 255);
  EXPECT_EQ(at(15, 127), 95);

  clear();
  DrawTrace(p, 300, 300, 400, 400, 255, 95);  // wholly outside
  EXPECT_EQ(lit(), 0);
}

// ffmpeg's HD colour bars: the 75 % bars land on the Rec. 709 vectorscope
// targets a colourist expects, and the white, black and bar levels sit where
// the waveform graticule has them.
TEST(ScopeRendererTest, ColourBarsLandOnTheirTargets) {
  const std::string raw = TempPath("smptehdbars.yuv");
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i smptehdbars=size=1280x720 "
      "-frames:v 1 -pix_fmt yuyv422 -f rawvideo " +
      raw;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  bitmap_t frame = MakeFrame(fmt::U709, 1280, 720);
  {
    std::ifstream in(raw, std::ios::binary);
    for (std::uint32_t y = 0; y < 720; ++y)
      in.read(reinterpret_cast<char*>(frame.planes[0] + y * frame.rowBytes[0]), 2560);
    ASSERT_TRUE(in);
  }
  VideoAnalyzer analyzer;
  analyzer.AddAnalysisRequest(ChromaScopeRenderer::kMask | YScopeRenderer::kMask | AnalyzeRWaveform);
  AnalysisPtr analysis(Analyze(analyzer, frame));
  ChromaScopeRenderer vectorscope;
  Capture capture;
  vectorscope.SetOutput(&capture);
  vectorscope.OnAnalysis(analysis.get());

  struct Bar {
    const char* name;
    double r, g, b;
  } bars[] = {{"yellow", .75, .75, 0},  {"cyan", 0, .75, .75}, {"green", 0, .75, 0},
              {"magenta", .75, 0, .75}, {"red", .75, 0, 0},    {"blue", 0, 0, .75}};
  for (const Bar& bar : bars) {
    const double y = 0.2126 * bar.r + 0.7152 * bar.g + 0.0722 * bar.b;
    const int u = static_cast<int>(std::lround(128 + 224 * (bar.b - y) / 1.8556));
    const int v = static_cast<int>(std::lround(128 + 224 * (bar.r - y) / 1.5748));
    int brightest = 0;
    for (int dv = -1; dv <= 1; ++dv)
      for (int du = -1; du <= 1; ++du)
        brightest = std::max<int>(
            brightest, capture.last.planes[0][(255 - (v + dv)) * capture.last.rowBytes[0] + u + du + 1]);
    // The greys of the card outweigh each bar, so the bars are lit, not bright.
    EXPECT_GT(brightest, 0) << bar.name << " at U " << u << ", V " << v;
  }

  // Levels lit in the waveform at a column inside each patch.
  const VideoAnalysisData& d = *analysis->Data();
  auto column = [](int x) { return (x / 2 * (65280 / 640)) >> 8; };
  struct Level {
    const char* name;
    int x, row, level;
  } levels[] = {{"75% white", 220, 100, 180},
                {"100% white", 500, 650, 235},
                {"black", 700, 650, 16},
                {"yellow", 360, 100, 168},
                {"blue", 1050, 100, 28}};
  for (const Level& l : levels) {
    (void)l.row;
    EXPECT_GT(d.yWaveform[l.level * 256 + column(l.x)], 0) << l.name;
  }
  // 75 % white is 75 % of full scale in RGB too: 191 give or take the matrix.
  const int rColumn = (65280 % 1280 + 221 * (65280 / 1280)) >> 8;
  int lit = 0;
  for (int level = 189; level <= 193; ++level) lit += d.rWaveform[level * 256 + rColumn];
  EXPECT_GT(lit, 0);
}

}  // namespace

namespace {

// A plain destination on a renderer's stream, as a second scope window would be.
class CountingDestination : public qd::ctrl::VideoAnalysisDestination {
 public:
  void Present(VideoSample* sample) override {
    ++presented;
    format = sample->picture.fourcc;
  }
  int presented = 0;
  std::uint32_t format = 0;
};

// Each renderer is a producer named "internal@SCOPE": the analyzer hands it
// every analysed frame, and its picture leaves through its own video stream to
// every destination there.
TEST(ScopeRendererTest, AnalysesReachTheOutputThroughTheRenderersStream) {
  RendererPtr renderer(new YScopeRenderer);
  EXPECT_EQ(renderer->GetName(), u"internal@SCOPE");
  ASSERT_NE(renderer->GetVideoStream(), nullptr);
  Capture capture;
  renderer->SetOutput(&capture);
  CountingDestination second;
  renderer->GetVideoStream()->AddDestination(&second);

  auto analyzer = qd::RefCountedPtr<VideoStreamAnalyzer>::Adopt(new VideoStreamAnalyzer(nullptr));
  analyzer->SetThrottled(false);
  analyzer->AddRenderer(renderer.get());
  static bitmap_t card = TestCard();
  VideoAnalysis* analysis = Analyze(*analyzer, card);
  analyzer->NotifyRenderers(analysis, true);
  ASSERT_EQ(capture.delivered, 1);
  EXPECT_EQ(second.presented, 1);
  EXPECT_EQ(second.format, fmt::A8);

  bitmap_t direct = MakeFrame(fmt::A8, 256, 256);
  renderer->Render(analysis, &direct);
  EXPECT_EQ(ToGrey(capture.last).pixels, ToGrey(direct).pixels);

  analyzer->RemoveRenderer(renderer.get());
  analyzer->NotifyRenderers(analysis, true);
  EXPECT_EQ(capture.delivered, 1);
  analysis->Release();
  renderer->GetVideoStream()->RemoveDestination(&second);
}

// A renderer that notes the settings it sees at the start and at the end
// of each picture, and in between lets `during` run (the UI thread's
// change arriving while the stream thread draws).
class SettingsProbe : public VideoScopeRenderBase {
 public:
  SettingsProbe(std::uint32_t width, std::uint32_t height, bool a8)
      : VideoScopeRenderBase(0x1001), width_(width), height_(height), a8_(a8) {}
  bool GetOutputSize(std::uint32_t* width, std::uint32_t* height) const override {
    *width = width_;
    *height = height_;
    return a8_;
  }
  void Render(VideoAnalysis*, bitmap_t* out) override {
    seen.push_back({WholePictureMode(), LevelTable()[1]});
    if (during) during();
    seen.push_back({WholePictureMode(), LevelTable()[1]});
    size = {out->width, out->height};
  }
  std::function<void()> during;
  std::vector<std::pair<bool, std::uint8_t>> seen;
  std::pair<std::uint32_t, std::uint32_t> size;

 private:
  std::uint32_t width_, height_;
  bool a8_;
};

// Gain and mode set while a picture is drawn wait for the picture's end and
// then change together: the picture is drawn with the old pair throughout,
// the next one with the new pair.
TEST(ScopeRendererTest, GainAndModeChangeTogetherBetweenPictures) {
  RendererPtr holder(new SettingsProbe(256, 256, true));
  auto* probe = static_cast<SettingsProbe*>(holder.get());
  Capture capture;
  probe->SetOutput(&capture);
  AnalysisPtr analysis = AnalyzeCard(0x1001);
  std::future<void> change;
  probe->during = [&] {
    change = std::async(std::launch::async, [&] { probe->SetGammaAndMode(1.0, false); });
    // The setter cannot get in while the picture is drawn.
    EXPECT_EQ(change.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  };
  probe->OnAnalysis(analysis.get());
  change.get();
  probe->during = nullptr;
  probe->OnAnalysis(analysis.get());
  using Seen = std::vector<std::pair<bool, std::uint8_t>>;
  EXPECT_EQ(probe->seen, (Seen{{true, 1}, {true, 1}, {false, 255}, {false, 255}}));
  probe->SetOutput(nullptr);
}

// A renderer that notes where and with how many references to the analysis
// each picture is drawn.
class ThreadProbe : public VideoScopeRenderBase {
 public:
  ThreadProbe() : VideoScopeRenderBase(0x1001) {}
  void Render(VideoAnalysis* analysis, bitmap_t*) override {
    thread = std::this_thread::get_id();
    references = analysis->AddRef() - 1;
    analysis->Release();
  }
  std::thread::id thread;
  std::int32_t references = 0;
};

// The frame every renderer shares: the analysis travels in a buffer of kind
// 64 of the renderer's own pool client to the scope stream, whose thread
// draws it while the buffer holds a reference; the picture is out when
// OnAnalysis returns, and the buffer is gone with its last use. Without an
// output no buffer is taken and nothing is drawn.
TEST(ScopeRendererTest, AnAnalysisTravelsInABufferToTheStreamsThread) {
  RendererPtr holder(new ThreadProbe);
  auto* probe = static_cast<ThreadProbe*>(holder.get());
  std::uint32_t width = 0, height = 0;
  EXPECT_TRUE(probe->GetOutputSize(&width, &height));
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(256u, 256u));
  AnalysisPtr analysis = AnalyzeCard(0x1001);

  probe->OnAnalysis(analysis.get());
  EXPECT_EQ(probe->references, 0) << "drawn without an output";
  EXPECT_EQ(probe->FreeCount() + probe->InUseCount(), 0u);

  Capture capture;
  probe->SetOutput(&capture);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    probe->OnAnalysis(analysis.get());
    EXPECT_EQ(capture.delivered, n);
    EXPECT_NE(probe->thread, std::this_thread::get_id());
    EXPECT_EQ(probe->references, 2) << "the caller's and the buffer's";
  }
  EXPECT_EQ(probe->LatePictures(), 0u);
  // Once the stream's thread has ended, every buffer has had its last use.
  probe->SetOutput(nullptr);
  EXPECT_EQ(analysis->AddRef() - 1, 1) << "the buffers let go of it";
  analysis->Release();
  EXPECT_EQ(probe->InUseCount() + probe->FreeCount(), 0u);
}

// A renderer of its own image size: the stream's pictures take it, as 32-bit
// ARGB when the renderer says so even for an output that takes A8.
TEST(ScopeRendererTest, TheStreamTakesTheRenderersImageSizeAndFormat) {
  const struct {
    std::uint32_t width, height;
    bool a8, outputA8;
    std::uint32_t fourcc;
  } cases[] = {{256, 20, false, true, fmt::A8R8G8B8},
               {256, 40, false, false, fmt::A8R8G8B8},
               {256, 256, true, true, fmt::A8},
               {256, 256, true, false, fmt::A8R8G8B8}};
  AnalysisPtr analysis = AnalyzeCard(0x1001);
  for (const auto& c : cases) {
    RendererPtr holder(new SettingsProbe(c.width, c.height, c.a8));
    Capture capture(c.outputA8);
    holder->SetOutput(&capture);
    holder->OnAnalysis(analysis.get());
    ASSERT_EQ(capture.delivered, 1) << c.width << "x" << c.height;
    EXPECT_EQ(capture.last.width, c.width);
    EXPECT_EQ(capture.last.height, c.height);
    EXPECT_EQ(capture.last.fourcc, c.fourcc) << c.height;
    holder->SetOutput(nullptr);
  }
}

}  // namespace
