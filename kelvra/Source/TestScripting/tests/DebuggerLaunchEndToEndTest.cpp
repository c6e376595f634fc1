// A script of the running program stops while no debugger runs: the
// program starts the debugger named in the installer database, with the
// launch words of the messaging library and "-RemoteLaunch", and the
// debugger that comes up gets the connection request and the break, looks
// at the stopped script and lets it finish.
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

TEST(DebuggerLaunchEndToEnd, AScriptThatStopsStartsTheDebuggerOfTheInstallerDatabase) {
  ASSERT_TRUE(testkit::HaveTool("python3"));
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string peer = std::string(source) + "/kelvra/messaging/tests/peer.py";
  const std::string client = std::string(source) + "/kelvra/messaging/debugger/tests/client/debug_client.py";
  const std::string dir = testkit::TempPath("debugger-launch-e2e");
  const std::string program = scripttest::ProgramWithScriptToken(dir);
  fs::create_directories(dir + "/debugger");
  const std::string runtime = dir + "/runtime";
  const std::string hive = dir + "/prefs/registry/HKEY_CURRENT_USER.reg";
  // The debugger's program: it writes the words it was started with, then
  // becomes the test debugger, its report in a file.
  const std::string debugger = dir + "/debugger/jxtoolkit";
  std::ofstream(debugger) << "#!/usr/bin/python3\n"
                             "import os, sys\n"
                             "open('"
                          << dir
                          << "/words', 'w').write(''.join(a + '\\n' for a in sys.argv[1:]))\n"
                             "out = os.open('"
                          << dir
                          << "/debugger.out', os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)\n"
                             "os.dup2(out, 1)\n"
                             "os.dup2(out, 2)\n"
                             "os.execv('/usr/bin/python3', ['python3', '"
                          << client
                          << "', os.environ['KELVRA_RUNTIME_DIR'],"
                             " os.environ['KELVRA_PREFS_DIR'] + '/registry/HKEY_CURRENT_USER.reg',"
                             " 'launched', 'x', 'number,41'])\n";
  fs::permissions(debugger, fs::perms::owner_all);
  std::ofstream(dir + "/caps.ini") << "[/vostrel/tellwyn/jxtoolkit]\nPath=" << debugger
                                   << "\nDisplayName=Script Debugger\n";
  const std::string ask =
      "python3 " + Quote(peer) + " " + Quote(runtime) + " " + Quote(hive) + " kelvra-5.0 ";
  const std::string script =
      "set -u\n"
      "env KELVRA_RUNTIME_DIR=" +
      Quote(runtime) + " KELVRA_PREFS_DIR=" + Quote(dir + "/prefs") +
      " KELVRA_DOCS_DIR=" + Quote(dir + "/docs") + " KELVRA_PLUGINS_DIR=" + Quote(dir + "/plugins") +
      " KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=offscreen " + Quote(program) + " > " +
      Quote(dir + "/program.out") +
      " 2>&1 &\n"
      "program=$!\n"
      "for i in $(seq 1 300); do " +
      ask + "'app.name' 'Result' > /dev/null 2>&1 && break; sleep 0.2; done\n" + ask +
      Quote("var x = 41; debugger; x + 1") + " 'Result Processed' --wait 90 > " + Quote(dir + "/asked.out") +
      " 2>&1\n" +
      "kill $program\n"
      "for i in $(seq 1 50); do kill -0 $program 2>/dev/null || break; sleep 0.2; done\n"
      "kill -9 $program 2>/dev/null\n"
      "wait $program 2>/dev/null\n";
  testkit::RunTool("sh -c " + Quote(script) + " 2>&1");
  const std::string report = testkit::ReadFile(dir + "/debugger.out");
  EXPECT_EQ(testkit::ReadFile(dir + "/words"), "-specifier\njxtoolkit\n-nostartupscreen\n-RemoteLaunch\n")
      << testkit::ReadFile(dir + "/program.out");
  EXPECT_NE(report.find("ok ConnectRequest\nok then Break\nok Eval at the break\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
  // The script went on after the debugger's Continue.
  EXPECT_EQ(testkit::ReadFile(dir + "/asked.out"), "Result|41||42\nProcessed|41||\n")
      << testkit::ReadFile(dir + "/program.out");
  fs::remove(program);
}

}  // namespace
}  // namespace kelvra
