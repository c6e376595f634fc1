// The framework's speed where a crew feels it: how soon a key press reaches
// its command, and what an idle demo application costs the processor in a
// real X server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DemoApp.h"
#include "DemoPanel.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/testing/UiTestApplication.h"
#include "yulworkspace/workspace/Workspace.h"

namespace {

void UseOwnFolders(const std::string& name) {
  ::setenv("KELVRA_PREFS_DIR", kelvra::testkit::TempPath(name + "-prefs").c_str(), 1);
  ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::TempPath(name + "-runtime").c_str(), 1);
}

// A key press (Right, mapped to Edit.Count) sent to the main window until
// the focused panel has counted it: the key dispatcher, the key map and the
// command chain.
void BM_KeyPressReachesItsCommand(benchmark::State& state) {
  UseOwnFolders("keys");
  yului::harness::EnsureTestApplication();
  zuldemo::DemoApp app;
  app.SetConfirmQuit(false);
  app.Initialize({});
  auto* workspace = app.GetWorkspace();
  auto* panel = static_cast<zuldemo::DemoPanel*>(workspace->GetAllTabPanels()[0]);
  workspace->FocusTab(panel);
  QWidget* content = workspace->GetMainTopLevelWindow()->UI_GetOwnWidget();
  int before = panel->GetCounter();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(content, &press);
    state.PauseTiming();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(content, &release);
    state.ResumeTiming();
  }
  if (panel->GetCounter() - before != static_cast<int>(state.iterations()))
    state.SkipWithError("a key was lost");
  app.EndEventLoop();
  app.Terminate();
}
BENCHMARK(BM_KeyPressReachesItsCommand)->Unit(benchmark::kMicrosecond);

// The demo program idle for 10 s under Xvfb: processor time it used over
// that time (its own getrusage), as a share of one core.
void BM_IdleDemoUnderXvfb(benchmark::State& state) {
  if (!kelvra::testkit::HaveTool("xvfb-run")) {
    state.SkipWithError("xvfb-run missing");
    return;
  }
  UseOwnFolders("idle");
  double percent = 0;
  for (auto _ : state) {
    int status = 0;
    std::string out = kelvra::testkit::RunTool(
        "xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb ZUL_DEMO_NO_CONFIRM=1 "
        "ZUL_DEMO_QUIT_AFTER_MS=10000 " +
            kelvra::testkit::Quote(ZUL_DEMO_PROGRAM) + " 2>/dev/null",
        &status);
    std::size_t at = out.find("cpu_us=");
    if (status != 0 || at == std::string::npos) {
      state.SkipWithError(("the demo did not run: " + out).c_str());
      return;
    }
    percent = std::atof(out.c_str() + at + 7) / 10e6 * 100;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_IdleDemoUnderXvfb)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
