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
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string peer = std::string(source) + "/kelvra/messaging/tests/peer.py";
  const std::string dir = testkit::TempPath("messaging-front");
  const std::string program = scripttest::ProgramWithScriptToken(dir);
  const std::string runtime = dir + "/runtime";
  const std::string hive = dir + "/prefs/registry/HKEY_CURRENT_USER.reg";
  // The installer database knows the target and its window's class.
  std::ofstream(dir + "/caps.ini") << "[/vostrel/tellwyn/xmessage-1.0]\nPath=/usr/bin/xmessage\n"
                                      "WindowClassName=Xmessage\n";
  const std::string ask =
      "python3 " + Quote(peer) + " " + Quote(runtime) + " " + Quote(hive) + " kelvra-5.0 ";
  // The class of the active window, once it is `want` (10 s at most).
  const std::string active =
      "active() { for i in $(seq 1 100); do "
      "w=$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //;s/,.*//'); "
      "c=$(xprop -id \"$w\" WM_CLASS 2>/dev/null); "
      "case \"$c\" in *\"$1\"*) break;; esac; sleep 0.1; done; echo \"$c\"; }\n";
  const std::string script =
      "set -u\n" + active +
      "xmessage -name xmessage 'a target' &\n"
      "target=$!\n"
      "env KELVRA_RUNTIME_DIR=" +
      Quote(runtime) + " KELVRA_PREFS_DIR=" + Quote(dir + "/prefs") +
      " KELVRA_DOCS_DIR=" + Quote(dir + "/docs") + " KELVRA_PLUGINS_DIR=" + Quote(dir + "/plugins") +
      " KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=xcb " + Quote(program) + " > " +
      Quote(dir + "/program.out") +
      " 2>&1 &\n"
      "program=$!\n"
      "for i in $(seq 1 300); do " +
      ask + "'app.name' 'Result' > /dev/null 2>&1 && break; sleep 0.2; done\n" +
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
      Quote(dir + "/active2.out") +
      "\n"
      "kill $program $target\n"
      "for i in $(seq 1 50); do kill -0 $program 2>/dev/null || break; sleep 0.2; done\n"
      "kill -9 $program 2>/dev/null\n"
      "wait 2>/dev/null\n";
  testkit::RunTool(testkit::InOwnXServer() + "sh -c " + Quote(script) + " 2>&1");
  EXPECT_EQ(testkit::ReadFile(dir + "/asked1.out"), "Result|41||asked\n")
      << testkit::ReadFile(dir + "/program.out");
  EXPECT_NE(testkit::ReadFile(dir + "/active1.out").find("\"xmessage\", \"Xmessage\""), std::string::npos)
      << testkit::ReadFile(dir + "/active1.out");
  EXPECT_EQ(testkit::ReadFile(dir + "/asked2.out"), "Result|41||asked\n");
  EXPECT_NE(testkit::ReadFile(dir + "/active2.out").find("elvra\""), std::string::npos)
      << testkit::ReadFile(dir + "/active2.out");
  fs::remove(program);
}

}  // namespace
}  // namespace kelvra
