// The Field Monitor's colour bars button in the running application with a
// live replay camera, in a real X server with a window manager: after
// Monitor Calibration's OK the button is up and looks as it did before.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "Source/UI/Dialogs/tests/ScreenshotPath.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/Tools.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/testing/Xvfb.h"
#include "yului/ui/NodeHostWidget.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

// Takes one picture of the button while the camera is live, then twice opens the calibration
// dialog with a real click, answers it with OK and compares a new picture with the first, pixel by
// pixel.
TEST(ColorBarsButtonLiveXvfb, TheButtonIsUpAndLooksAsBeforeAfterTheCalibrationsOK) {
  if (!yului::harness::InItsOwnXServer()) return;
  yului::harness::EnsureTestApplication();
  testsupport::AppHome home;
  cliptest::FreshUndo undo;
  const std::string base = testkit::TempPath("colorbars-shoots");
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  testsupport::InstallCamera(home, "DVReplay.plugin", "dv.file = " + testsupport::PalDvTape() + "\n");
  auto services = std::make_unique<testsupport::RecordingServices>(home.package);
  // The application takes ownership of the services below, so this pointer is good only as long as
  // app lives.
  testsupport::RecordingServices* live = services.get();
  auto app = std::make_unique<App>(std::move(services));
  ASSERT_TRUE(app->Initialize({}));
  const auto run = [&](int ms, const std::function<bool()>& done) {
    return testsupport::RunAppUntil(*app, done, ms);
  };
  {
    // The script has to exist before the event loop runs, since both dialogs come up inside run.
    // Result 100 is the welcome screen's new project choice, and the file chooser that follows
    // gets the Day1 path.
    yului::harness::DialogScript script;
    script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); })
        .ChooseFiles("", {base + "/Day1.kvproj"});
    run(3000, [&] { return app->GetWelcomeStage() >= 4; });
  }
  ASSERT_TRUE(run(8000, [&] { return live->HasLiveDeviceItem() && live->IsLiveSourceActive(); }));
  // The condition is never true, so this runs the application for the whole 1500 ms before
  // anything is measured.
  run(1500, [] { return false; });
  yului::ui::UI_Node* main = CurrentWorkspace()->GetMainTopLevelWindow();
  // Depth first, the node itself before its children; the first match wins and nullptr means no
  // such ID. The lambda calls itself through the std::function, which it captures by reference.
  const std::function<yului::ui::UI_Node*(yului::ui::UI_Node*, const std::string&)> find =
      [&](yului::ui::UI_Node* n, const std::string& id) -> yului::ui::UI_Node* {
    if (n->GetID() == id) return n;
    for (const auto& child : n->UI_GetChildren())
      if (yului::ui::UI_Node* f = find(child.get(), id)) return f;
    return nullptr;
  };
  // A real click at the middle of a node, through its window.
  const auto click = [](yului::ui::UI_Node* node) {
    // The node's rectangle is mapped to its host widget's coordinates, which the mouse events use.
    // The middle is cut to whole pixels: x 10 and width 25 give 22. A failed ASSERT leaves only
    // this lambda, not the test.
    yului::ui::Matrix toHost;
    QWidget* host = node->UI_GetHostWidget(&toHost);
    ASSERT_NE(host, nullptr);
    const yului::ui::RectF r = toHost.Map(node->UI_GetLocalRectF(false));
    const QPoint at(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    QTest::mouseMove(host, at);
    QTest::mouseClick(host, Qt::LeftButton, {}, at);
  };
  auto* button = dynamic_cast<yului::controls::UI_PictureButton*>(find(main, "ID_BTN_COLORBARS"));
  ASSERT_NE(button, nullptr);
  ASSERT_FALSE(button->UI_IsDisabled()) << "live: the button is enabled";
  yului::ui::Matrix toHost;
  QWidget* host = button->UI_GetHostWidget(&toHost);
  const yului::ui::RectF r = toHost.Map(button->UI_GetLocalRectF(false));
  const QRect area(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                   static_cast<int>(r.height));
  const QImage before = host->grab(area).toImage();
  for (int round = 0; round < 2; ++round) {
    yului::harness::DialogScript script;
    // Set by the answer itself: without it, a dialog that never came up would skip the checks
    // inside unnoticed.
    bool seen = false;
    script.Answer("ColorBarsDialog", [&](yului::ui::OS_Dialog& dialog) {
      seen = true;
      yului::harness::WaitReal(500, [] { return false; });
      EXPECT_TRUE(button->GetDownState());
      click(find(&dialog, "ID_BTN_OK"));
    });
    click(button);
    run(1500, [] { return false; });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(button->GetDownState()) << round;
    EXPECT_EQ(app->ColorBarsEnabled.Get(), 0u);
    // Moved away, as a crew's pointer goes back to the picture.
    QTest::mouseMove(host, QPoint(5, 5));
    run(500, [] { return false; });
    const QImage after = host->grab(area).toImage();
    host->window()->grab().save(
        QString::fromStdString(ShotPath("ColorBarsLive-" + std::to_string(round) + ".png")));
    // Each unequal pixel adds 1, so a single one fails the round. Both rounds compare with the
    // picture from before the first click, so a change left by round 0 cannot become the reference
    // for round 1.
    int differing = 0;
    for (int y = 0; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(differing, 0) << "round " << round << ": the button looks as it did before";
  }
  app->Terminate();
}

}  // namespace
}  // namespace kelvra::ui
