// What a Waveform Monitor panel shows, judged whole: the panel in a
// workspace on Qt's offscreen platform is fed colour bars by the crossbar's
// still source, and the screenshot of its scope window equals the numpy model — the luma
// waveform of the bars (the model checked first against the renderer's
// golden picture) laid on the scale's plot area, tinted and faded as the
// panel's settings say, over the scale picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "framework/os/File.h"
#include "framework/os/OpenFile.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "picture/PixelFormat.h"
#include "picture/TestPattern.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using yulworkspace::workspace::Frame;
using yulworkspace::workspace::TabPanel;
using yulworkspace::workspace::Workspace;

class WaveformCreator : public yulworkspace::workspace::TabCreator {
 public:
  WaveformCreator() : TabCreator(WaveformMonitor_TabPanel::kKindId) {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new WaveformMonitor_TabPanel(w, f); }
};

std::string Model() {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  return "/usr/bin/python3 " + std::string(source ? source : ".") +
         "/kelvra/mezzanine/windows/tests/monitor_model.py";
}

std::string Floats(const float* v, int n) {
  std::ostringstream out;
  out.precision(9);
  out << "[";
  for (int i = 0; i < n; ++i) out << (i ? ", " : "") << v[i];
  out << "]";
  return out.str();
}

TEST(ScopePanelPicture, AWaveformPanelOfColourBarsShowsTheModelledTraceOnItsScale) {
  if (!testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 with numpy missing";
  const std::string dir = testkit::TempPath("panel-picture");
  std::filesystem::create_directories(dir);
  // The model, first against the renderer's golden picture of the test card.
  int status = -1;
  std::string out =
      testkit::RunTool(Model() + " ygolden " +
                           testkit::Quote(std::string(std::getenv("KELVRA_SOURCE_DIR")) +
                                          "/kelvra/analysis/scopes/tests/golden/y_waveform.png"),
                       &status);
  ASSERT_EQ(status, 0) << out;

  qd::imageio::RegisterImageIOClasses();
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  // The crossbar with its sources, before the panel adds its renderer to
  // their analyzers.
  ASSERT_EQ(mezzanine::Crossbar::GetInstance()->Startup(nullptr, app.Preferences().analyzer.Get(), nullptr,
                                                        nullptr, nullptr, nullptr, nullptr),
            0);
  {
    Workspace ws{u"Scopes"};
    ws.RegisterTabCreator(new WaveformCreator);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 760, 560});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
    auto* panel = dynamic_cast<WaveformMonitor_TabPanel*>(ws.CreateTab(WaveformMonitor_TabPanel::kKindId));
    ASSERT_NE(panel, nullptr);
    Scope_SubWindowView* view = panel->GetScopeView();
    mezzanine::ScopeWindow* window = view->GetScopeWindow();
    ASSERT_TRUE(view && window && view->GetRenderer());
    EXPECT_EQ(view->GetGraticule(), scopetypes::kIreY0) << "a new panel shows IRE Y (0 Setup)";
    yului::harness::WaitReal(5000, [&] {
      pump.Drain();
      return window->GetWidget()->isVisible() && window->GetWidget()->width() > 100;
    });

    // The still source's 75 % colour bars through the crossbar: its
    // analyzer hands their analyses to the panel's renderer, which hands
    // its pictures to the panel's window.
    mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
    ASSERT_GE(crossbar->GetBitmapControl()->ShowTestPattern(2), 0);
    crossbar->SelectInput(mezzanine::Crossbar::kInputStill);
    EXPECT_TRUE(yului::harness::WaitReal(5000, [&] {
      crossbar->GetDelayer()->RunPending();
      pump.Advance(10);  // the still source presents on the process clock
      return window->HasFrame();
    })) << "the scope never got a picture";
    // The same picture for the model.
    qd::bitmap::bitmap_t bars;
    bars.width = 720, bars.height = 480;
    qd::bitmap::MakePatternBitmap(bars, 2);
    ASSERT_EQ(bars.fourcc, qd::bitmap::fmt::YUY2);
    const std::string barsFile = dir + "/bars.yuy2";
    {
      std::ofstream file(barsFile, std::ios::binary);
      for (std::uint32_t y = 0; y < bars.height; ++y)
        file.write(reinterpret_cast<const char*>(bars.planes[0] + y * bars.rowBytes[0]), 1440);
    }
    // Redraws until a picture drawn after the delivery is on the screen.
    for (int i = 0; i < 3; ++i) {
      const qint64 shown = window->GetFrontImage().cacheKey();
      window->RequestRedraw();
      EXPECT_TRUE(yului::harness::WaitReal(5000, [&] {
        pump.Drain();
        return window->GetFrontImage().cacheKey() != shown;
      })) << "never presented";
    }
    const QImage shot = window->GetWidget()->grab().toImage();
    const std::string png = dir + "/waveform-panel.png";
    ASSERT_TRUE(shot.save(QString::fromStdString(png)));

    // The scale picture the panel drew over, for the model.
    qd::os::File* scale = qd::os::OpenFile(scopetypes::Descriptor(scopetypes::kIreY0).imagePath, 1);
    ASSERT_NE(scale, nullptr);
    std::vector<char> scaleBytes(static_cast<std::size_t>(scale->GetSize()));
    ASSERT_FALSE(scaleBytes.empty());
    ASSERT_EQ(scale->Read(scaleBytes.data(), static_cast<std::int32_t>(scaleBytes.size()), nullptr),
              static_cast<std::int32_t>(scaleBytes.size()));
    scale->Release();
    const std::string scaleFile = dir + "/scale.png";
    std::ofstream(scaleFile, std::ios::binary)
        .write(scaleBytes.data(), static_cast<std::streamsize>(scaleBytes.size()));

    const mezzanine::ShaderEffect* e = window->GetShaderEffect();
    float fill[3], traceRect[4];
    e->GetFillColour(fill);
    window->GetTraceRect(traceRect);
    const float gain = testsupport::Value<float>(view->GetSettings(), "gain");
    std::ostringstream spec;
    spec << "[{\"kind\": \"scope\", \"name\": \"waveform-panel\", \"screenshot\": \"" << png
         << "\", \"window\": [" << shot.width() << ", " << shot.height() << "], \"graticuleFile\": \""
         << scaleFile << "\", \"traceFrame\": \"" << barsFile
         << "\", \"frame\": [720, 480], \"gain\": " << gain
         << ", \"pictureRect\": " << Floats(window->GetGeometry().pictureRect, 4)
         << ", \"traceRect\": " << Floats(traceRect, 4)
         << ", \"opacity\": " << (window->GetOverlayColour() >> 24)
         << ", \"effect\": {\"flags\": " << e->GetFlags()
         << ", \"gain\": 25, \"saturation\": 25, \"hue\": 0, \"contrast\": 50, \"alphaScale\": "
         << e->GetAlphaScale() << ", \"fill\": " << Floats(fill, 3) << "}}]\n";
    const std::string specFile = dir + "/cases.json";
    std::ofstream(specFile) << spec.str();
    out = testkit::RunTool(Model() + " check " + testkit::Quote(specFile), &status);
    EXPECT_EQ(status, 0) << out << spec.str();
    std::printf("%s", out.c_str());
    ws.ClearLayout();
    pump.Drain();
  }
  mezzanine::Crossbar::GetInstance()->Shutdown(nullptr);
  pump.Drain();
  mezzanine::Crossbar::DestroyInstance();
  qd::ui::ShutdownSurfaceManagers();
}

}  // namespace
}  // namespace kelvra::ui
