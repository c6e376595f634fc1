// Each settings window once in a real X server with a window manager: the
// Preferences dialog on each of its pages, Camera Date/Time, Monitor
// Calibration and Auto-Match Import open, draw and answer. The screenshots
// are left for a person to look at (KELVRA_KEEP_SCREENSHOTS).
#include <gtest/gtest.h>

#include <QImage>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/CameraOffsetDialog.h"
#include "Source/UI/Dialogs/ImportDialog.h"
#include "Source/UI/FieldMonitor/ColorBarsDialog.h"
#include "Source/UI/PreferencesPages.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yului/dialogs/UI_PagedDialog.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/Xvfb.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {
namespace {

TEST(SettingsDialogsXvfb, EachWindowOpensDrawsAndAnswers) {
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  yului::harness::DialogScript script;
  // Shows the dialog a moment in real time, keeps its picture, closes it.
  auto shoot = [&](const std::string& name, int response) {
    return [&, name, response](yului::ui::OS_Dialog& d) {
      yului::harness::WaitReal(400, [&] {
        pump.Drain();
        return false;
      });
      yului::harness::UiDriver driver(pump, &d);
      const QImage shot = driver.Screenshot();
      EXPECT_GT(shot.width(), 200) << name;
      EXPECT_GT(shot.height(), 150) << name;
      EXPECT_TRUE(driver.SaveScreenshot(ShotPath("xvfb-" + name + ".png"))) << name;
      d.EndDialog(response);
    };
  };
  for (const auto& [page, name] : {std::pair{35211u, "Appearance"}, std::pair{35206u, "FileHandling"},
                                   std::pair{35205u, "QualityMonitoring"}, std::pair{35204u, "Recording"},
                                   std::pair{35210u, "StillImages"}}) {
    boost::intrusive_ptr<yului::dialogs::UI_PagedDialog> dialog(
        new yului::dialogs::UI_PagedDialog(DialogSupplier(), u"Preferences", nullptr));
    for (const auto& p : MakePreferencesPages(DialogSupplier(), zul::utility::GetResourceManager(), &*app))
      dialog->AddPage(p);
    dialog->UpdateDialogSizes();
    EXPECT_TRUE(dialog->SetActivePage(page));
    script.Answer("Preferences", shoot(std::string("Preferences-") + name, 2));
    dialog->RunModalAndProcessResponse(true);
  }
  {
    boost::intrusive_ptr<CameraOffsetDialog> dialog(new CameraOffsetDialog(DialogSupplier(), nullptr));
    script.Answer("CameraOffsetDialog", shoot("CameraOffsetDialog", 2));
    dialog->RunModal();
  }
  {
    boost::intrusive_ptr<ColorBarsDialog> dialog(new ColorBarsDialog(DialogSupplier(), nullptr));
    script.Answer("ColorBarsDialog", shoot("ColorBarsDialog", 1));
    dialog->RunModal();
  }
  {
    boost::intrusive_ptr<ImportDialog> dialog(new ImportDialog(DialogSupplier(), nullptr));
    script.Answer("ImportDialog", shoot("ImportDialog", 2));
    dialog->RunModal();
  }
  EXPECT_EQ(script.Remaining(), 0u);
}

}  // namespace
}  // namespace kelvra::ui
