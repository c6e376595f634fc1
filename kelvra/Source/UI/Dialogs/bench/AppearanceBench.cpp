// A step of the Appearance page's brightness slider in the running
// application (the theme changes and the page and the main window with the
// Production workspace redraw at once), beside Qt's own repaint of the same
// two windows without a theme change, in one run. The counter "ratio" is
// the step's time over the repaint's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>
#include <chrono>
#include <filesystem>

#include "Source/UI/App.h"
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"
#include "Source/UI/WorkspaceAccess.h"
#include "testing/TempFiles.h"
#include "yului/controls/UI_Slider.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_Window.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/Resources.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Folders() {
  static const bool made = [] {
    const fs::path folder = kelvra::testkit::TempDir();
    for (const char* sub : {"prefs", "docs", "runtime", "plugins", "cache"})
      fs::create_directories(folder / sub);
    ::setenv("KELVRA_PREFS_DIR", (folder / "prefs").c_str(), 1);
    ::setenv("KELVRA_DOCS_DIR", (folder / "docs").c_str(), 1);
    ::setenv("KELVRA_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    ::setenv("KELVRA_PLUGINS_DIR", (folder / "plugins").c_str(), 1);
    ::setenv("KELVRA_CACHE_DIR", (folder / "cache").c_str(), 1);
    return true;
  }();
  (void)made;
}

void AppearanceSliderStepAgainstQtRepaint(benchmark::State& state) {
  Folders();
  yului::harness::EnsureTestApplication();
  kelvra::ui::App app;
  if (!app.Initialize({})) return state.SkipWithError("the application did not start");
  // A start without a project shows the welcome screen, modal, at the first
  // idle pass; it is closed as a user would, leaving the main window.
  yului::harness::DialogScript script;
  script.AnswerCancel("Welcome to Vostrel Kelvra");
  yulworkspace::workspace::Workspace* workspace = kelvra::ui::CurrentWorkspace();
  if (workspace == nullptr) return state.SkipWithError("no workspace");
  workspace->GetMainTopLevelWindow()->ShowWindow();
  {
    boost::intrusive_ptr<kelvra::ui::AppSettingsPageUIBrightness> page(
        new kelvra::ui::AppSettingsPageUIBrightness(kelvra::ui::DialogSupplier(),
                                                    zul::utility::GetResourceManager(), 35211, &app));
    boost::intrusive_ptr<yului::ui::UI_Window> window(new yului::ui::UI_Window(u"Preferences"));
    window->UI_SetLocalRectF(page->UI_GetLocalRectF(false));
    window->ChildPushBack(page);
    window->ShowWindow();
    auto* slider =
        dynamic_cast<yului::controls::UI_Slider*>(page->GetNodeForID("ID_SLIDER_UI_BRIGHTNESS").get());
    QWidget* pageWidget = page->UI_GetHostWidget();
    QWidget* mainWidget = workspace->GetMainTopLevelWindow()->UI_GetHostWidget();
    if (slider == nullptr || pageWidget == nullptr || mainWidget == nullptr)
      return state.SkipWithError("no slider or window");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    if (!pageWidget->window()->isVisible() || !mainWidget->window()->isVisible())
      return state.SkipWithError("the windows are not shown");
    state.counters["main_window_px"] = mainWidget->window()->width() * mainWidget->window()->height();
    double stepSeconds = 0, repaintSeconds = 0;
    int steps = 0;
    for (auto _ : state) {
      slider->SetValue(steps % 2 == 0 ? 0.3 : 0.7);
      auto t0 = Clock::now();
      slider->SendInteractiveMessage(yului::controls::kChangeChanging);
      stepSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      // The peer: the same two windows repainted by Qt, theme unchanged.
      t0 = Clock::now();
      pageWidget->window()->repaint();
      mainWidget->window()->repaint();
      repaintSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
      ++steps;
    }
    state.counters["step_ms"] = stepSeconds * 1e3 / steps;
    state.counters["qt_repaint_ms"] = repaintSeconds * 1e3 / steps;
    state.counters["ratio"] = repaintSeconds > 0 ? stepSeconds / repaintSeconds : 0;
    page->OnDialogCancel();
    window->ChildRemove(page.get());
    window->CloseWindow();
  }
  app.Terminate();
}
BENCHMARK(AppearanceSliderStepAgainstQtRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
