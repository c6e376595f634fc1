// The running program, in an X server of its own with a window manager,
// asked by another application of the same user (python3) to bring a
// target's window to the front and then its own: the window manager's
// active window, as xprop reads it, follows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Source/TestScripting/tests/ProgramCopy.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testkit::Quote;

TEST(MessagingFrontEndToEnd, AScriptBringsATargetsWindowAndThenTheProgramsOwnToTheFront) {
  for (const char* tool : {"python3", "xmessage", "xprop", "xdotool"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  ASSERT_NE(std::getenv("KELVRA_SOURCE_DIR"), nullptr);
  const std::string dir = testkit::TempPath("messaging-front");
  const scripttest::ProgramShell run{dir, scripttest::ProgramWithScriptToken(dir)};
  // The installer database knows the target and its window's class.
  std::ofstream(dir + "/caps.ini") << "[/vostrel/tellwyn/xmessage-1.0]\nPath=/usr/bin/xmessage\n"
                                      "WindowClassName=Xmessage\n";
  const std::string ask = run.Ask();
  // The class of the active window, once it is `want` (10 s at most).
  const std::string active =
      "active() { for i in $(seq 1 100); do "
      "w=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //;s/,.*//'); "
      "c=$(xprop -id \"$w\" WM_CLASS 2>/dev/null); "
      "case \"$c\" in *\"$1\"*) break;; esac; sleep 0.1; done; echo \"$c\"; }\n";
  const std::string script =
      "set -u\n" + active +
      "xmessage -name xmessage 'a target' &\n"
      "target=$!\n" +
      run.Start("KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=xcb") +
      run.UntilItAnswers() +
      // The program's window is up and active before the target is asked for.
      "for i in $(seq 1 100); do xdotool search --class kelvra > /dev/null 2>&1 && break; sleep 0.1; done\n"
      "active elvra > /dev/null\n" +
      ask + Quote("Tellwyn.bringToFront('xmessage-1.0'); 'asked'") + " Result > " +
      Quote(dir + "/asked1.out") +
      " 2>&1\n"
      "active message > " +
      Quote(dir + "/active1.out") + "\n" + ask + Quote("Tellwyn.bringToFront(); 'asked'") + " Result > " +
      Quote(dir + "/asked2.out") +
      " 2>&1\n"
      "active elvra > " +
      Quote(dir + "/active2.out") + "\n" + scripttest::ProgramShell::Stop("$target");
  testkit::RunTool(testkit::InOwnXServer() + "sh -c " + Quote(script) + " 2>&1");
  EXPECT_EQ(testkit::ReadFile(dir + "/asked1.out"), "Result|41||asked\n") << run.Output();
  EXPECT_NE(testkit::ReadFile(dir + "/active1.out").find("\"xmessage\", \"Xmessage\""), std::string::npos)
      << testkit::ReadFile(dir + "/active1.out");
  EXPECT_EQ(testkit::ReadFile(dir + "/asked2.out"), "Result|41||asked\n");
  EXPECT_NE(testkit::ReadFile(dir + "/active2.out").find("elvra\""), std::string::npos)
      << testkit::ReadFile(dir + "/active2.out");
  fs::remove(run.program);
}

}  // namespace
}  // namespace kelvra
