// The running program starts another application of the user on a
// script's request: the target comes from the installer database, its
// words reach it literally, and no shell runs on the way (strace records
// every exec of the program and its children).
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

TEST(MessagingLaunchEndToEnd, AScriptInTheProgramStartsATargetWithoutAShell) {
  ASSERT_TRUE(testkit::HaveTool("python3"));
  ASSERT_TRUE(testkit::HaveTool("strace"));
  ASSERT_NE(std::getenv("KELVRA_SOURCE_DIR"), nullptr);
  const std::string dir = testkit::TempPath("messaging-launch-e2e");
  const scripttest::ProgramShell run{dir, scripttest::ProgramWithScriptToken(dir)};
  fs::create_directories(dir + "/target");
  // The test target writes its words, one a line.
  const std::string target = dir + "/target/argvtarget";
  std::ofstream(target) << "#!/usr/bin/python3\nimport sys\nopen("
                        << "'" << dir << "/words', 'w').write(''.join(a + '\\n' for a in sys.argv[1:]))\n";
  fs::permissions(target, fs::perms::owner_all);
  std::ofstream(dir + "/caps.ini") << "[/vostrel/tellwyn/argv-1.0]\nPath=" << target
                                   << "\nDisplayName=Argument Writer\n";
  const std::string body =
      "var m = new Tellwyn(); m.target = 'argv-1.0'; m.body = 'app.name';"
      " m.send(0, 'a;b $(touch " +
      dir +
      "/pwned) \"two words\" `id`'); "
      "[Tellwyn.getTargets().join(','), Tellwyn.getDisplayName('argv-1.0'),"
      " Tellwyn.__diagnostics__.split('\\n')[0]].join('/')";
  const std::string script =
      "set -u\n" +
      run.Start("KELVRA_CAPS_DB=" + Quote(dir + "/caps.ini") + " QT_QPA_PLATFORM=offscreen",
                "strace -f -e trace=execve -o " + Quote(dir + "/execs") + " ") +
      run.UntilItAnswers() + run.Ask() + Quote(body) + " 'Result Error' --wait 10 > " +
      Quote(dir + "/asked.out") + " 2>&1\n" + "for i in $(seq 1 100); do test -s " + Quote(dir + "/words") +
      " && break; sleep 0.1; done\n" + scripttest::ProgramShell::Stop();
  testkit::RunTool("sh -c " + Quote(script) + " 2>&1");
  EXPECT_EQ(testkit::ReadFile(dir + "/asked.out"), "Result|41||argv/Argument Writer/Tellwyn Diagnostics\n")
      << run.Output();
  EXPECT_EQ(testkit::ReadFile(dir + "/words"),
            "-specifier\nargv-1.0\n-nostartupscreen\na;b\n$(touch\n" + dir + "/pwned)\ntwo words\n`id`\n");
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
  // Of every exec strace saw, the target's own is there and none is a shell.
  const std::string execs = testkit::ReadFile(dir + "/execs");
  EXPECT_NE(execs.find("execve(\"" + target + "\""), std::string::npos) << execs;
  for (const char* shell : {"/sh\"", "/bash\"", "/dash\""})
    EXPECT_EQ(execs.find(shell), std::string::npos) << shell;
  fs::remove(run.program);
}

}  // namespace
}  // namespace kelvra
