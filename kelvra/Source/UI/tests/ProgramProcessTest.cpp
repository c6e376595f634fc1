// The program as processes: a second start hands its command line to the
// running one, and the real program opens its main window in an X server
// and saves its preferences when that window is closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "Source/UI/App.h"
#include "Source/UI/AppEntry.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiTestApplication.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;

// Waits up to `seconds` of real time for `done`.
bool WaitFor(const std::function<bool()>& done, double seconds = 15) {
  return testkit::WaitFor(done, testkit::Seconds(seconds));
}

bool Contains(const std::string& file, const std::string& text) {
  return testkit::ReadFile(file).find(text) != std::string::npos;
}

// The running instance, in a process of its own: the program's entry with
// the real services. It reports on standard output when it is ready and the
// pending project path whenever that changes, answers "ping<N>" files with
// "pong<N>:<pending path>" and ends when a "stop" file appears.
TEST(HandOverChild, RunsTheProgram) {
  const char* folder = std::getenv("KELVRA_HANDOVER_DIR");
  if (folder == nullptr) GTEST_SKIP() << "started by HandOver";
  const std::string dir = folder;
  yului::harness::EnsureTestApplication();
  bool ready = false;
  int ping = 1;
  std::u16string reported = u"(none)";
  // The welcome screen runs over the main window until the test stops the
  // program, which then chooses its Exit.
  yului::ui::OS_Dialog* welcome = nullptr;
  yului::ui::OS_Dialog::SetModalObserver([&](yului::ui::OS_Dialog& dialog) {
    if (dialog.GetTitle() != u"Welcome to Vostrel Kelvra") return;
    welcome = &dialog;
    std::printf("welcome\n");
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    App* app = App::Get();
    if (app == nullptr || app->GetWorkspace() == nullptr) return;
    if (!ready) {
      ready = app->GetWorkspace()->GetMainTopLevelWindow()->IsWindowShown();
      if (ready) std::printf("ready icon=%d\n", QApplication::windowIcon().isNull() ? 0 : 1);
    }
    const std::u16string& pending = App::GetPendingProjectPath();
    if (pending != reported) {
      reported = pending;
      std::printf("pending:%s\n", yulcore::ToUTF8(pending).c_str());
    }
    const std::string pingFile = dir + "/ping" + std::to_string(ping);
    if (std::filesystem::exists(pingFile)) {
      std::printf("pong%d:%s\n", ping++, yulcore::ToUTF8(pending).c_str());
      std::filesystem::remove(pingFile);
    }
    if (std::filesystem::exists(dir + "/stop")) {
      // A box over the welcome screen (a handed-over file that is no
      // project is refused with one) goes first: the screen's own end waits
      // for it.
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          box != nullptr && box->windowTitle() != QStringLiteral("Welcome to Vostrel Kelvra")) {
        box->reject();
        return;
      }
      if (welcome != nullptr) std::exchange(welcome, nullptr)->EndDialog(102);
      app->EndEventLoop();
    }
    std::fflush(stdout);
  });
  timer.start(20);
  EXPECT_EQ(WinMain(u""), 0);
  yului::ui::OS_Dialog::SetModalObserver(nullptr);
  std::printf("ended\n");
  std::fflush(stdout);
}

struct Programs : ::testing::Test {
  std::string dir = testkit::TempPath("programs");
  void SetUp() override {
    if (std::getenv("KELVRA_HANDOVER_DIR") != nullptr) GTEST_SKIP() << "in the child";
    std::filesystem::create_directories(dir + "/no-plugins");
  }
  // The environment of a program of this test: its own folders, the shared
  // runtime folder of the instances, no plug-ins (a test that wants the
  // camera names their folder after this), silent sound and the leak
  // checker's list of the system libraries' own leaks. All of it is given
  // here rather than taken from the test runner, so that the program behaves
  // the same however the test is started: with a real sound driver the sound
  // thread may wait on the system bus for many seconds, and so the program's
  // exit; and a sanitizer build without that list ends with status 1.
  std::string Env(const std::string& name, const std::string& platform = "offscreen") {
    return "env KELVRA_RUNTIME_DIR=" + Quote(dir + "/runtime") +
           " KELVRA_PREFS_DIR=" + Quote(dir + "/" + name) + " KELVRA_DOCS_DIR=" + Quote(dir + "/docs") +
           " KELVRA_CACHE_DIR=" + Quote(dir + "/cache") +
           " KELVRA_PLUGINS_DIR=" + Quote(dir + "/no-plugins") +
           " SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy" +
           " LSAN_OPTIONS=suppressions=" + Quote(std::string(KELVRA_SOURCE_FALLBACK) + "/cmake/lsan.supp") +
           " QT_QPA_PLATFORM=" + platform + " ";
  }
  // Runs the program with `arguments` (already quoted) and returns its exit
  // status.
  int RunProgram(const std::string& name, const std::string& arguments) {
    int status = -1;
    testkit::RunTool(Env(name) + Quote(KELVRA_PROGRAM) + " " + arguments + " >/dev/null 2>&1", &status);
    return status;
  }
};

TEST_F(Programs, ASecondStartHandsItsProjectToTheRunningOneAndEnds) {
  const std::string out = dir + "/first.out";
  ASSERT_TRUE(testkit::RunCommand("(" + Env("first") + "KELVRA_HANDOVER_DIR=" + Quote(dir) + " " +
                                  Quote("/proc/" + std::to_string(getpid()) + "/exe") +
                                  " --gtest_filter=HandOverChild.RunsTheProgram > " + Quote(out) +
                                  " 2>&1; echo $? > " + Quote(dir + "/first.rc") + ") &"));
  ASSERT_TRUE(WaitFor([&] { return Contains(out, "ready"); })) << testkit::ReadFile(out);
  EXPECT_TRUE(Contains(out, "ready icon=1")) << "the program's icon";
  ASSERT_TRUE(WaitFor([&] { return Contains(out, "welcome"); })) << testkit::ReadFile(out);

  // A path with blanks arrives in quotes and is kept without them.
  EXPECT_EQ(RunProgram("second", Quote("/shoots/day 1/take five.kvproj")), 0);
  EXPECT_TRUE(WaitFor([&] { return Contains(out, "pending:/shoots/day 1/take five.kvproj\n"); }))
      << testkit::ReadFile(out);
  // A command line without a project, and none at all, leave the pending
  // project as it was (the first is refused with a box of its own).
  EXPECT_EQ(RunProgram("second", Quote("/shoots/notes.txt")), 0);
  std::ofstream(dir + "/ping1") << "";
  EXPECT_TRUE(WaitFor([&] { return Contains(out, "pong1:/shoots/day 1/take five.kvproj\n"); }))
      << testkit::ReadFile(out);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram("second", ""), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "ends at once";
  std::ofstream(dir + "/ping2") << "";
  EXPECT_TRUE(WaitFor([&] { return Contains(out, "pong2:/shoots/day 1/take five.kvproj\n"); }))
      << testkit::ReadFile(out);
  // The second starts built no application: nothing of theirs was saved.
  EXPECT_FALSE(std::filesystem::exists(dir + "/second/AppPropsKelv.xml"));

  std::ofstream(dir + "/stop") << "";
  ASSERT_TRUE(WaitFor([&] {
    return std::filesystem::exists(dir + "/first.rc") && !testkit::ReadFile(dir + "/first.rc").empty();
  }));
  EXPECT_EQ(testkit::ReadFile(dir + "/first.rc"), "0\n") << testkit::ReadFile(out);
  EXPECT_TRUE(Contains(out, "ended"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/first/AppPropsKelv.xml"));
}

// `make run` in an X server: the main window shows under its title with the
// welcome screen over it, is drawn, and the welcome screen's Q (Exit) ends
// the program normally with its preferences saved.
TEST_F(Programs, TheMainWindowOpensInAnXServerAndTheWelcomeScreensExitSavesThePreferences) {
  for (const char* tool : {"xdotool", "identify", "python3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string script = dir + "/run.sh";
  std::ofstream(script)
      << "set -u\n"
      << Env("prefs", "xcb") << Quote(KELVRA_PROGRAM) << " > " << Quote(dir + "/program.out") << " 2>&1 &\n"
      << "program=$!\n"
      << testkit::WaitForWindowLine("window", "^Vostrel Kelvra$", 90) << "echo \"window=$window\"\n"
      << testkit::WaitForWindowLine("welcome", "^Welcome to Vostrel Kelvra$", 90)
      << "echo \"welcome=$welcome\"\n"
      << "sleep 0.5\n"
      << "import -window root " << Quote(dir + "/screen.png") << "\n"
      << "xdotool windowfocus --sync \"$welcome\" 2>/dev/null; xdotool key --window \"$welcome\" q\n"
      << "timeout 60 sh -c \"while kill -0 $program 2>/dev/null; do sleep 0.1; done\" || kill $program\n"
      << "wait $program\n"
      << "echo \"exit=$?\"\n";
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  EXPECT_NE(output.find("window="), std::string::npos) << output;
  EXPECT_EQ(output.find("window=\n"), std::string::npos) << "no window titled Vostrel Kelvra\n" << output;
  EXPECT_EQ(output.find("welcome=\n"), std::string::npos) << "no welcome screen\n" << output;
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output << testkit::ReadFile(dir + "/program.out");
  // The screen holds the drawn window, not one colour.
  const std::string colours = testkit::RunTool("identify -format %k " + Quote(dir + "/screen.png"));
  EXPECT_GE(std::atoi(colours.c_str()), 2) << colours;
  EXPECT_TRUE(testkit::RunCommand("xmllint --noout " + Quote(dir + "/prefs/AppPropsKelv.xml")));
}

// In an X server, behind the welcome screen: the main window's close button
// (the window manager's request) ends the program as Exit does; the welcome
// screen's own close only closes the screen, and the main window's close
// then ends the program.
TEST_F(Programs, BehindTheWelcomeScreenTheMainWindowsCloseEndsTheProgram) {
  for (const char* tool : {"xvfb-run", "xdotool", "python3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string closer =
      Quote(std::string(KELVRA_SOURCE_FALLBACK) + "/kelvra/Source/UI/tests/close_window.py");
  const std::string script = dir + "/close.sh";
  const auto start = [&](const std::string& name) {
    return Env(name, "xcb") + Quote(KELVRA_PROGRAM) + " >> " + Quote(dir + "/program.out") + " 2>&1 &\n" +
           "program=$!\n" + testkit::WaitForWindowLine("window", "^Vostrel Kelvra$", 90) +
           testkit::WaitForWindowLine("welcome", "^Welcome to Vostrel Kelvra$", 90) + "echo \"" + name +
           ": window=$window welcome=$welcome\"\n";
  };
  const std::string ends =
      "timeout 60 sh -c \"while kill -0 $program 2>/dev/null; do sleep 0.1; done\" || kill $program\n"
      "wait $program\n";
  std::ofstream(script) << "set -u\n"
                        << start("first") << "python3 " << closer << " \"$window\"\n"
                        << ends << "echo \"first: exit=$?\"\n"
                        << start("second") << "python3 " << closer << " \"$welcome\"\n"
                        << "sleep 1\n"
                        << "echo \"second: welcome-after=$(xdotool search --onlyvisible --name "
                           "'^Welcome to Vostrel Kelvra$' | head -n 1)\"\n"
                        << "kill -0 $program && echo 'second: running'\n"
                        << "python3 " << closer << " \"$window\"\n"
                        << ends << "echo \"second: exit=$?\"\n";
  const std::string output =
      testkit::RunTool("xvfb-run -a -s '-screen 0 1280x1024x24' sh " + Quote(script) + " 2>&1");
  const std::string log = output + testkit::ReadFile(dir + "/program.out");
  EXPECT_EQ(output.find("welcome=\n"), std::string::npos) << "no welcome screen\n" << log;
  EXPECT_NE(output.find("first: exit=0"), std::string::npos) << log;
  EXPECT_NE(output.find("second: welcome-after=\n"), std::string::npos) << log;
  EXPECT_NE(output.find("second: running"), std::string::npos) << log;
  EXPECT_NE(output.find("second: exit=0"), std::string::npos) << log;
}

// The synthetic camera's colour bars reach the Field Monitor of the running
// program in a real X server (its yellow bar is found on the screen).
TEST_F(Programs, TheFieldMonitorShowsTheSyntheticCamerasBars) {
  for (const char* tool : {"xdotool", "import", "python3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string plugins = std::filesystem::path(KELVRA_PROGRAM).parent_path().string() + "/plugins";
  const std::string script = dir + "/camera.sh";
  std::ofstream(script)
      << "set -u\n"
      << Env("camera", "xcb") << "KELVRA_PLUGINS_DIR=" << Quote(plugins) << " " << Quote(KELVRA_PROGRAM)
      << " > " << Quote(dir + "/camera.out") << " 2>&1 &\n"
      << "program=$!\n"
      << testkit::WaitForWindowLine("welcome", "^Welcome to Vostrel Kelvra$", 90)
      << "found=0\n"
      // A minute of screenshots at most: under load the first frames come late.
      << "end=$(( $(date +%s) + 60 ))\n"
      << "while [ \"$(date +%s)\" -lt \"$end\" ]; do\n"
      << "  import -window root " << Quote(dir + "/camera.png") << "\n"
      << "  if /usr/bin/python3 -c \"import sys, numpy as np; from PIL import Image; "
         "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int); "
         "n = ((abs(a[...,0]-191) < 24) & (abs(a[...,1]-191) < 24) & (a[...,2] < 40)).sum(); "
         "sys.exit(0 if n > 2000 else 1)\" "
      << Quote(dir + "/camera.png") << "; then found=1; break; fi\n"
      << "  sleep 0.25\n"
      << "done\n"
      << "echo \"found=$found\"\n"
      << "kill $program; sleep 2; kill -9 $program 2>/dev/null\n";
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  EXPECT_NE(output.find("found=1"), std::string::npos)
      << output << testkit::ReadFile(dir + "/camera.out") << "\nscreen: " << dir << "/camera.png";
}

// `make run` on fresh preferences opens the Production workspace: the
// synthetic camera's bars in the Field Monitor and, beside them, their
// waveform on its scale (the crossbar feeds the Waveform Monitor panel).
// The screenshot stays as "production.png" in the test's folder.
TEST_F(Programs, TheProductionWorkspaceShowsTheCamerasBarsAndTheirWaveform) {
  for (const char* tool : {"xdotool", "import", "/usr/bin/python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string plugins = std::filesystem::path(KELVRA_PROGRAM).parent_path().string() + "/plugins";
  // Yellow of the bars on the left half; on the right (the waveform panel)
  // the trace's green at six or more heights, one per bar's level, over the
  // scale's pale yellow lines and labels.
  const std::string check = dir + "/production.py";
  std::ofstream(check)
      << "import sys\n"
         "import numpy as np\n"
         "from PIL import Image\n"
         "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)\n"
         "r, g, b = a[..., 0], a[..., 1], a[..., 2]\n"
         "w = a.shape[1]\n"
         "yellow = ((abs(r - 191) < 24) & (abs(g - 191) < 24) & (b < 40))[:, : w // 2].sum()\n"
         "green = ((g > 100) & (r < 80) & (b < 80))[:, int(w * 0.55):]\n"
         "rows = np.flatnonzero(green.sum(axis=1) >= 20)\n"
         "levels = int((np.diff(rows) > 1).sum() + 1) if rows.size else 0\n"
         "scale = ((r > 100) & (g > 90) & (b < r - 40) & (abs(r - g) < 40))[:, int(w * 0.55):].sum()\n"
         "print('yellow', yellow, 'trace levels', levels, 'scale', scale)\n"
         "sys.exit(0 if yellow > 2000 and levels >= 6 and scale > 500 else 1)\n";
  const std::string script = dir + "/production.sh";
  std::ofstream(script) << "set -u\n"
                        << Env("production", "xcb") << "KELVRA_PLUGINS_DIR=" << Quote(plugins) << " "
                        << Quote(KELVRA_PROGRAM) << " > " << Quote(dir + "/production.out") << " 2>&1 &\n"
                        << "program=$!\n"
                        << testkit::WaitForWindowLine("welcome", "^Welcome to Vostrel Kelvra$", 90)
                        // The welcome screen stands over the middle: it moves aside.
                        << "xdotool windowmove \"$welcome\" 1270 1010\n"
                        << "found=0\n"
                        // A minute of screenshots at most: under load the first frames come late.
                        << "end=$(( $(date +%s) + 60 ))\n"
                        << "while [ \"$(date +%s)\" -lt \"$end\" ]; do\n"
                        << "  import -window root " << Quote(dir + "/production.png") << "\n"
                        << "  if /usr/bin/python3 " << Quote(check) << " " << Quote(dir + "/production.png")
                        << "; then found=1; break; fi\n"
                        << "  sleep 0.25\n"
                        << "done\n"
                        << "echo \"found=$found\"\n"
                        << "kill $program; sleep 2; kill -9 $program 2>/dev/null\n";
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  EXPECT_NE(output.find("found=1"), std::string::npos)
      << output << testkit::ReadFile(dir + "/production.out") << "\nscreen: " << dir << "/production.png";
}

}  // namespace
}  // namespace kelvra::ui
