// The Appearance page in the running application: a slider step redraws the
// main window with the Production workspace in the new brightness at once,
// Cancel brings the old look back, and OK's brightness is the one the next
// start applies.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "model/UndoRedoMgr.h"
#include "yului/controls/UI_Slider.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {
namespace {

struct AppearanceInTheProgram : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  std::unique_ptr<App> app;

  void Start() {
    UndoRedoMgr::Destroy();
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    yului::harness::DialogScript script;
    script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
    pump.Advance(20);
  }
  void Stop() {
    app->Terminate();
    app.reset();
    UndoRedoMgr::Destroy();
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  // The share of pixels that differ between two pictures of one size.
  static double Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
  }
  QImage MainWindow() {
    QWidget* widget = CurrentWorkspace()->GetMainTopLevelWindow()->UI_GetHostWidget();
    return widget->window()->grab().toImage();
  }
};

TEST_F(AppearanceInTheProgram, ASliderStepRedrawsEveryWindowAndCancelBringsTheOldLookBack) {
  Start();
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  const float stored = app->UIBrightness.Get();
  const QImage before = MainWindow();
  float chosen = 0;
  {
    boost::intrusive_ptr<AppSettingsPageUIBrightness> page(new AppSettingsPageUIBrightness(
        DialogSupplier(), zul::utility::GetResourceManager(), 35211, app.get()));
    auto* slider =
        dynamic_cast<yului::controls::UI_Slider*>(page->GetNodeForID("ID_SLIDER_UI_BRIGHTNESS").get());
    ASSERT_NE(slider, nullptr);
    slider->SetValue(0.8);
    slider->SendInteractiveMessage(yului::controls::kChangeChanging);
    const QImage lighter = MainWindow();
    lighter.save(QString::fromStdString(ShotPath("MainWindowLighter.png")));
    // The panels' backgrounds and frames follow the slider; the pictures
    // (black until a camera delivers) do not.
    EXPECT_GT(Differing(lighter, before), 0.3) << "the main window follows the slider";
    EXPECT_EQ(theme.GetBrightness(), 0.8f);
    EXPECT_EQ(app->UIBrightness.Get(), 0.8f) << "the application's own holder of the key";
    page->OnDialogCancel();
    EXPECT_EQ(theme.GetBrightness(), stored);
    // A live display (a time, a meter) may have moved meanwhile.
    EXPECT_LT(Differing(MainWindow(), before), 0.01);

    slider->SetValue(0.65);
    slider->SendInteractiveMessage(yului::controls::kChangeChanging);
    page->OnDialogOK();
    chosen = static_cast<float>(slider->GetValue());
  }
  Stop();
  // The next start applies the kept brightness.
  theme.SetBrightness(0.1f);
  Start();
  EXPECT_EQ(app->UIBrightness.Get(), chosen);
  EXPECT_EQ(theme.GetBrightness(), chosen);
  Stop();
}

}  // namespace
}  // namespace kelvra::ui
