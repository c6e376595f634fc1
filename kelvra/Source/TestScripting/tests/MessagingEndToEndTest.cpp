// The program as another application of the same user sees it: a peer
// written apart from the messaging library (python3) asks the running
// program for app.name, a forged request is refused unevaluated, and the
// program's messaging thread says it is idle and how its set-up went.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Source/TestScripting/tests/ProgramCopy.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testkit::Quote;

TEST(MessagingEndToEnd, APeerAsksTheRunningProgram) {
  ASSERT_TRUE(testkit::HaveTool("python3"));
  ASSERT_NE(std::getenv("KELVRA_SOURCE_DIR"), nullptr);
  const std::string dir = testkit::TempPath("messaging-e2e");
  const scripttest::ProgramShell run{dir, scripttest::ProgramWithScriptToken(dir)};
  const std::string& program = run.program;
  const std::string evaluated = dir + "/evaluated";
  // A body whose evaluation leaves a file; the forgery changes one byte of
  // its trailing comment, so it would still run if it got through.
  const std::string sideEffect = "var f = new File(" + std::string("'") + evaluated +
                                 "'); f.open('w'); f.write('x'); f.close(); 'done' //x";
  // The installer database knows the program itself and one application
  // that does not run.
  std::ofstream(dir + "/caps.ini") << "[/vostrel/tellwyn/kelvra-5.0]\nPath=" << program
                                   << "\n\n[/vostrel/tellwyn/idle-1.0]\nPath=/opt/idle/idle\n";
  const std::string ask = run.Ask();
  const std::string script =
      "set -u\n" + run.Start("KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=offscreen") +
      // Asked until the program's endpoint is there.
      "for i in $(seq 1 300); do " + ask + "'app.name' 'Received Result Processed' > " +
      Quote(dir + "/name.out") + " 2>&1 && break; sleep 0.2; done\n" + ask + Quote(sideEffect) +
      " 'Received Result Error' --forge --wait 5 > " + Quote(dir + "/forged.out") + " 2>&1\n" +
      "if test -e " + Quote(evaluated) + "; then echo ran > " + Quote(dir + "/forged.ran") + "; fi\n" + ask +
      Quote(sideEffect) + " 'Result' > " + Quote(dir + "/real.out") + " 2>&1\n" + ask +
      "STATUS --ping --wait 5 > " + Quote(dir + "/status.out") + " 2>&1\n" + ask +
      "SETUPTIME --ping --wait 5 > " + Quote(dir + "/setuptime.out") + " 2>&1\n" + ask +
      "INFO --ping --body connector --wait 10 > " + Quote(dir + "/targets.out") + " 2>&1\n" +
      scripttest::ProgramShell::Stop();
  testkit::RunTool("sh -c " + Quote(script) + " 2>&1");
  EXPECT_EQ(testkit::ReadFile(dir + "/name.out"), "Received|41||\nResult|41||Kelvra\nProcessed|41||\n")
      << run.Output();
  EXPECT_EQ(testkit::ReadFile(dir + "/forged.out"), "Received|41||\nError|41|53|ERROR: MESSAGE REJECTED\n");
  EXPECT_FALSE(fs::exists(dir + "/forged.ran"));
  // The same body signed as written does run: the forgery was refused for
  // its digest alone.
  EXPECT_EQ(testkit::ReadFile(dir + "/real.out"), "Result|41||done\n");
  EXPECT_TRUE(fs::exists(evaluated));
  // The messaging thread answers whether the program is busy.
  EXPECT_EQ(testkit::ReadFile(dir + "/status.out"), "IDLE\n");
  // The library was set up on a thread of its own while the program went on
  // starting; its first user either found it done or waited for it.
  const std::string setupTime = testkit::ReadFile(dir + "/setuptime.out");
  EXPECT_TRUE(std::regex_match(setupTime, std::regex(R"(thread=\d+ms, (left|lost)=\d+ms\n)"))) << setupTime;
  // Its table of targets: the program runs, idle, with its own lines below
  // it (its context without the name, path and status it has already, and
  // its messaging thread); the other application is installed, not running.
  const std::string targets = testkit::ReadFile(dir + "/targets.out");
  const std::string self = "/targets/running/kelvra-5.0";
  for (const std::string& line : std::vector<std::string>{
           "/targets/running;1;Running;1;", "/targets/installed;1;Installed;1;", self + ";1;kelvra-5.0;IDLE;",
           self + "/path;0;Path;" + program + ";", self + "/status;0;Status;IDLE;",
           self + "/context/build;0;Build;JX 4.0.2;", self + "/thread;1;Thread;kelvra-5.0#thread;",
           self + "/thread/ping/STATUS;1;STATUS;IDLE;", "/targets/installed/idle-1.0;1;idle-1.0;;",
           "/targets/installed/idle-1.0/status;0;Status;(not running);"})
    EXPECT_NE(targets.find(line + "\n"), std::string::npos) << line << "\n" << targets;
  EXPECT_EQ(targets.find(self + "/context/name;"), std::string::npos) << targets;
  fs::remove(program);
}

}  // namespace
}  // namespace kelvra
