// The Field Monitor's picture with the display keys set as a crew sets them
// (zebra 1 at 96 % and zebra 2, the thirds grid, the safe area, a 2.39
// letterbox in shadow, the analyzer line) equals the numpy model of the
// monitor windows at Fit, Overscan and 200 %, also scrolled.
#include <gtest/gtest.h>

#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "picture/PixelFormat.h"
#include "yului/ui/UI_Window.h"

namespace {

using fieldmonitortest::Write;
using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoOverlay;
using kelvra::mezzanine::VideoWindow;
using namespace windowtest;

// The test does not compare pixels itself. For each view port setting it saves a screenshot and
// adds the effect and overlay values read back from the window to a JSON list; the Python model
// then checks the list, and its exit status decides.
TEST(FieldMonitorModel, TheVideoViewShowsWhatTheModelDrawsWithTheCrewsGuides) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 with numpy missing";
  Screen screen;
  // Declared ahead of the host and the view, so the preferences and the link are destroyed after
  // them.
  fieldmonitortest::Preferences prefs;
  fieldmonitortest::RecordingLink link;
  // Set before AttachVideoWindow, since the link asks this function for the window it makes. The
  // cast to Counted<VideoWindow> further down holds only because of it.
  link.makeWindow = [] { return new Counted<VideoWindow>(true); };
  qd::property::IPropertySet* application = prefs.Application();
  qd::property::IPropertySet* analyzer = prefs.Analyzer();
  const std::uint32_t width = 1920, height = 1080;
  const float aspect = 16.0f / 9.0f, W = 640, H = 360;
  link.format[0] = width, link.format[1] = height, link.format[2] = aspect;
  for (const char* key :
       {"Zebra1Enabled", "Zebra2Enabled", "GridEnabled", "GridMode", "SafeAreaEnabled", "LetterboxEnabled"})
    Write(application, key, 1u);
  Write(application, "LetterboxAR", 2u);
  Write(application, "LetterboxMode", 0u);
  Write(analyzer, "AnalyzerLine", 0.6f);

  boost::intrusive_ptr<yului::ui::UI_Window> host(new yului::ui::UI_Window(u"monitor"));
  host->UI_SetLocalRectF({0, 0, W + 8, H + 8});
  boost::intrusive_ptr<yului::ui::FieldMonitor_SubWindowView> view(new yului::ui::FieldMonitor_SubWindowView);
  host->ChildPushBack(view);
  view->UI_SetLocalRectF({0, 0, W, H});
  host->ShowWindow();
  view->AttachVideoWindow();
  auto& window = static_cast<Counted<VideoWindow>&>(*link.window);
  // The widget and its native window may still be missing at first, hence the null checks. The
  // queue is drained inside the condition because exposure arrives as an event.
  ASSERT_TRUE(yului::harness::WaitReal(5000, [&] {
    screen.pump.Drain();
    QWindow* w = host->UI_GetOwnWidget() ? host->UI_GetOwnWidget()->windowHandle() : nullptr;
    return w != nullptr && w->isExposed();
  }));
  // A phase set by hand gives the screenshot and the model the same stripes; it reaches the model
  // as z.pattern[0].
  ShaderEffect::SetZebraPhaseForTesting(0.25f, true);

  const std::string dir = kelvra::testkit::SharedTempDir();
  const std::string frameFile = dir + "/fm-1920x1080.yuy2";
  // The model writes the frame, and the list names the same file, so window and model start from
  // the same bytes.
  ASSERT_TRUE(kelvra::testkit::RunCommand(Model() + " frame 1920 1080 " + frameFile));
  const std::vector<std::uint8_t> frame = ReadFile(frameFile);
  FrameStream stream(width, height, qd::bitmap::fmt::YUY2, 2, aspect);
  stream.AddDestination(&window);
  stream.Show(frame.data(), 0);

  std::ostringstream spec;
  spec << "[";
  // The zoom is what the model is told for that ViewPortConfig value: -1 marks Fit and 0 Overscan,
  // while 2 is a real factor.
  const struct {
    std::uint32_t config;
    float zoom;
    const char* name;
    float panX = 0, panY = 0;
  } sizes[] = {{0, -1, "fm-fit"},
               {1, 0, "fm-overscan"},
               {4, 2, "fm-200"},
               // Scrolled to a thirds line and the letterbox's upper edge.
               {4, 2, "fm-200-scrolled", 1000, 160}};
  bool first = true;
  for (const auto& s : sizes) {
    Write(application, "ViewPortConfig", s.config);
    // At 200 % the picture is 3840 by 2160. Panned to 1000, 160 the view shows x 1000 to 1640 and
    // y 160 to 520, which takes in the thirds line at 1280 and the upper letterbox edge at (2160 -
    // 3840 / 2.39) / 2, about 277.
    view->SetVideoBounds(s.panX, s.panY, W, H);
    const QImage shot = screen.Redraw(window);
    const std::string png = dir + "/" + s.name + ".png";
    ASSERT_TRUE(shot.save(QString::fromStdString(png)));
    // Zebra and overlay are read back from what the view set, not from the keys, so the model
    // draws with the window's own values. In levels the first two entries are the levels and the
    // last two the directions.
    const ShaderEffect::Zebra z = ShaderEffect::GetZebra();
    const VideoOverlay::Values ov = window.GetOverlay()->GetValues();
    spec << (first ? "" : ",") << "\n{\"name\": \"" << s.name << "\", \"screenshot\": \"" << png
         << "\", \"frameFile\": \"" << frameFile << "\", \"window\": [" << W << ", " << H << "], \"frame\": ["
         << width << ", " << height << "], \"aspect\": " << aspect << ", \"zoom\": " << s.zoom
         << ", \"pan\": [" << s.panX << ", " << s.panY << "]"
         << ", \"effect\": {\"flags\": " << window.GetShaderEffect()->GetFlags()
         << ", \"gain\": 25, \"saturation\": 25, \"hue\": 0, \"contrast\": 50}, \"zebra\": {\"phase\": "
         << z.pattern[0] << ", \"level1\": " << z.levels[0] << ", \"dir1\": " << z.levels[2]
         << ", \"level2\": " << z.levels[1] << ", \"dir2\": " << z.levels[3]
         << "}, \"overlay\": {\"flags\": " << ov.flags << ", \"thirdsOffset\": " << ov.thirdsOffset
         << ", \"maskAspect\": " << ov.maskAspect << ", \"maskColour\": " << ov.maskColour
         << ", \"safeAreaHalf\": " << ov.safeAreaHalf << ", \"frameRect\": " << Floats(ov.frameRect, 4)
         << ", \"lineColour\": " << ov.lineColour << ", \"lineWidth\": " << ov.lineWidth
         << ", \"verticalLine\": " << ov.verticalLine << ", \"horizontalLine\": " << ov.horizontalLine
         << "}}";
    first = false;
    // What the keys asked for reached the window.
    EXPECT_EQ(ov.flags, VideoOverlay::kMask | VideoOverlay::kThirdsGrid | VideoOverlay::kSafeArea |
                            VideoOverlay::kHorizontalLine);
    EXPECT_FLOAT_EQ(ov.maskAspect, 2.39f);
    EXPECT_EQ(z.levels[2], 1.0f);
  }
  // The stream was given the window's address, so it lets go before the view and its window are
  // torn down.
  stream.RemoveDestination(&window);
  spec << "\n]\n";
  const std::string specFile = dir + "/fm-cases.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // tool reads it.
  std::ofstream(specFile) << spec.str();
  int status = -1;
  const std::string out = kelvra::testkit::RunTool(Model() + " check " + specFile, &status);
  EXPECT_EQ(status, 0) << out;
  std::printf("%s", out.c_str());
  view.reset();
  host->CloseWindow();
}

}  // namespace
