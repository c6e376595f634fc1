// A Waveform Monitor and the camera setup assistant in a real X server, fed
// with the analyses of colour bars: the trace and the meter bars reach the
// screen. The screenshots stay in the test folder ("xvfb-waveform.png",
// "xvfb-assistant.png").
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Source/UI/Aimwell/AimwellControls_SubView.h"
#include "Source/UI/Aimwell/Aimwell_SubWindowView.h"
#include "Source/UI/Aimwell/Aimwell_TabPanel.h"
#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "analysis/testkit/VideoTestSupport.h"
#include "analysis/video/VideoAnalyzer.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "picture/PixelFormat.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using yulworkspace::workspace::Frame;
using yulworkspace::workspace::TabPanel;
using yulworkspace::workspace::Workspace;

// Lets the workspace build a tab from its kind id alone: the id comes from `Panel::kKindId`, and
// the panel type must have a constructor taking the workspace and the frame.
template <class Panel>
class Creator : public yulworkspace::workspace::TabCreator {
 public:
  Creator() : TabCreator(Panel::kKindId) {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new Panel(w, f); }
};

// 75% colour bars across a 720 x 576 picture.
qd::bitmap::bitmap_t ColourBars() {
  qd::bitmap::bitmap_t frame = videotest::MakeFrame(qd::bitmap::fmt::YUY2, 720, 576);
  // Each entry is luma, Cb, Cr, from the brightest bar to black.
  const std::uint8_t bars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                   {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  for (std::uint32_t y = 0; y < 576; ++y)
    for (std::uint32_t k = 0; k < 360; ++k) {
      // `k` counts groups of two pixels, 360 to a row, so a bar is 45 groups or 90 pixels wide: k
      // = 44 gives 352 / 360 = 0, k = 45 gives 1, and k = 359 gives 7, the last entry.
      const std::uint8_t* b = bars[k * 8 / 360];
      std::uint8_t* p = frame.planes[0] + y * frame.rowBytes[0] + 4 * k;
      // YUY2 stores two pixels in four bytes as Y, Cb, Y, Cr, so both pixels take the same luma
      // and share one colour pair.
      p[0] = p[2] = b[0], p[1] = b[1], p[3] = b[2];
    }
  return frame;
}

TEST(SetupPanelsXvfb, AWaveformMonitorAndTheAssistantShowTheirReadings) {
  ASSERT_TRUE(kelvra::testkit::HaveTool("import"));
  if (!yului::harness::InItsOwnXServer()) return;
  // The scales are PNG pictures: the codecs come before the drawing layer.
  qd::imageio::RegisterImageIOClasses();
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  {
    // The workspace lives in this inner block so that it is destroyed before the crossbar and the
    // surface managers are shut down below, while the pump and the application object still exist.
    Workspace ws{u"Setup"};
    ws.RegisterTabCreator(new Creator<WaveformMonitor_TabPanel>);
    ws.RegisterTabCreator(new Creator<Aimwell_TabPanel>);
    ws.GetMainTopLevelWindow()->SetGlobalRect({0, 0, 1200, 560});
    ws.GetMainTopLevelWindow()->ShowWindow();
    pump.Drain();
    const char* tmp = std::getenv("KELVRA_TEST_TMP");
    const std::string folder = tmp ? std::string(tmp) : std::filesystem::temp_directory_path().string();
    // The analyses of colour bars, handed to the renderers as the analyzer
    // would.
    const qd::bitmap::bitmap_t bars = ColourBars();
    qd::ctrl::VideoAnalyzer analyzer;
    analyzer.AddAnalysisRequest(videotest::kAllAnalyses);
    // One analysis serves both panels, so the reference is held until the last screenshot has been
    // taken.
    qd::ctrl::VideoAnalysis* analysis = videotest::Analyze(analyzer, bars);
    ASSERT_NE(analysis, nullptr);
    const auto settle = [&](int ms) {
      // The condition never reports success; it is there to keep events and repaints running
      // during the wait.
      yului::harness::WaitReal(ms, [&] {
        pump.Drain();
        return false;
      });
    };
    // Whether the screen holds a pixel of the colour, in a shot kept as `name`.
    const auto shows = [&](const std::string& name, const std::function<bool(QRgb)>& wanted) {
      const std::string shot = folder + "/" + name;
      EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
      // A screenshot that cannot be loaded gives a null image of height 0, so the loops are
      // skipped and the answer is false.
      QImage screen(QString::fromStdString(shot));
      for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
          if (wanted(screen.pixel(x, y))) return true;
      return false;
    };

    auto* waveform = dynamic_cast<WaveformMonitor_TabPanel*>(ws.CreateTab(WaveformMonitor_TabPanel::kKindId));
    ASSERT_NE(waveform, nullptr);
    ASSERT_TRUE(waveform->DoFlyoutMenuCommand(35901));  // YCbCr: Y
    settle(500);
    waveform->GetScopeView()->GetRenderer()->OnAnalysis(analysis);
    settle(1000);
    // Grey or white text cannot pass for the trace, because its three channels are about equal:
    // 200, 200, 200 fails the red limit.
    EXPECT_TRUE(shows("xvfb-waveform.png", [](QRgb c) {
      return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80;
    })) << "no trace";

    auto* assistant = dynamic_cast<Aimwell_TabPanel*>(ws.CreateTab(Aimwell_TabPanel::kKindId));
    ASSERT_TRUE(assistant && assistant->GetControls());
    settle(500);
    // The waveform's green trace may still be on screen, but it cannot satisfy the check for blue,
    // which needs green below 40.
    for (int i = 0; i < 3; ++i) assistant->GetControls()->GetMeter(i)->GetRenderer()->OnAnalysis(analysis);
    settle(1000);
    EXPECT_TRUE(shows("xvfb-assistant.png", [](QRgb c) {
      return qBlue(c) > 200 && qRed(c) < 40 && qGreen(c) < 40;
    })) << "no meter bar";
    analysis->Release();
    // The tabs are closed and their pending events handled while the workspace still exists.
    ws.ClearLayout();
    pump.Drain();
  }
  mezzanine::Crossbar::DestroyInstance();
  qd::ui::ShutdownSurfaceManagers();
}

}  // namespace
}  // namespace kelvra::ui
