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
  const std::string client = std::string(source) + "/kelvra/messaging/debugger/tests/client/debug_client.py";
  const std::string dir = testkit::TempPath("debugger-launch-e2e");
  const scripttest::ProgramShell run{dir, scripttest::ProgramWithScriptToken(dir)};
  fs::create_directories(dir + "/debugger");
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
  const std::string script =
      "set -u\n" + run.Start("KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=offscreen") +
      run.UntilItAnswers() + run.Ask() + Quote("var x = 41; debugger; x + 1") +
      " 'Result Processed' --wait 90 > " + Quote(dir + "/asked.out") + " 2>&1\n" +
      scripttest::ProgramShell::Stop();
  testkit::RunTool("sh -c " + Quote(script) + " 2>&1");
  const std::string report = testkit::ReadFile(dir + "/debugger.out");
  EXPECT_EQ(testkit::ReadFile(dir + "/words"), "-specifier\njxtoolkit\n-nostartupscreen\n-RemoteLaunch\n")
      << run.Output();
  EXPECT_NE(report.find("ok ConnectRequest\nok then Break\nok Eval at the break\n"), std::string::npos)
      << report;
  EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
  // The script went on after the debugger's Continue.
  EXPECT_EQ(testkit::ReadFile(dir + "/asked.out"), "Result|41||42\nProcessed|41||\n") << run.Output();
  fs::remove(run.program);
}

}  // namespace
}  // namespace kelvra
