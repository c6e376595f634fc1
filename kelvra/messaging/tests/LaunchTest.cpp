/*
 * Checks how ProcessHelpers cuts an argument string into words, starts a program with them, and
 * refuses bad input. The traced test runs this same binary again under strace with the disabled
 * test as its child; the two share only the LAUNCH_OUT variable and the file it names. The child's
 * target writes its arguments there, and the parent reads them once strace has ended. Web
 * addresses go through ShellOpener, where a hook records the arguments in place of a real start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "messaging/connector/ProcessHelpers.h"
#include "shell/ShellOpener.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"

namespace helpers = ZqObjects::ProcessHelpers;

TEST(Launch, WordsAreSplitAtBlanksAndGroupedByDoubleQuotes) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(helpers::splitWords("-specifier app-1.0  -nostartupscreen"),
            (Words{"-specifier", "app-1.0", "-nostartupscreen"}));
  // Quotes join with what touches them, so d"e f" is the one word "de f", and a bare pair of
  // quotes still yields an empty word.
  EXPECT_EQ(helpers::splitWords("a \"b c\" d\"e f\" \"\""), (Words{"a", "b c", "de f", ""}));
  EXPECT_EQ(helpers::splitWords("; $(rm -rf x) 'q' |"), (Words{";", "$(rm", "-rf", "x)", "'q'", "|"}));
  EXPECT_TRUE(helpers::splitWords("   ").empty());
}

// The child of the next test: starts python3 as a target that writes its
// argument vector, with words a shell would have acted on.
TEST(Launch, DISABLED_StartTarget) {
  // The parent test sets this variable; without it getenv gives null, which a std::string must not
  // be built from.
  const std::string out = std::getenv("LAUNCH_OUT");
  const std::string args = "-c \"import sys; open(sys.argv[1], 'w').write(chr(10).join(sys.argv[2:]))\" " +
                           out + " ; \"$(touch " + out + ".pwned)\" \"it's\" `id` \"a b\"";
  pid_t pid = 0;
  ASSERT_TRUE(helpers::launchApplication("me", "/usr/bin/python3", args, true, &pid));
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(kelvra::testkit::WaitFor([&] { return !helpers::isProcessAlive(pid); }));
}

TEST(Launch, ATargetGetsItsWordsAsTheyStandAndNoShellRuns) {
  if (!kelvra::testkit::HaveTool("strace") || !kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "strace";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer cannot run under strace; the plain build runs this";
#endif
  const std::string out = kelvra::testkit::TempPath("argv.txt");
  const std::string trace = kelvra::testkit::TempPath("execve.log");
  char self[4096];
  // readlink writes no terminating NUL, hence the byte kept free and the zero stored at n.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string command = "LAUNCH_OUT=" + kelvra::testkit::Quote(out) +
                              " strace -f -qq -e trace=execve -o " + kelvra::testkit::Quote(trace) + " " +
                              kelvra::testkit::Quote(self) +
                              " --gtest_also_run_disabled_tests --gtest_filter=Launch.DISABLED_StartTarget";
  int status = -1;
  const std::string said = kelvra::testkit::RunTool(command + " 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(kelvra::testkit::ReadFile(out), ";\n$(touch " + out + ".pwned)\nit's\n`id`\na b");
  EXPECT_FALSE(::access((out + ".pwned").c_str(), F_OK) == 0);
  const std::string log = kelvra::testkit::ReadFile(trace);
  // Finding the target first proves that the trace followed the child, so that the missing shells
  // below mean something.
  EXPECT_NE(log.find("execve(\"/usr/bin/python3\""), std::string::npos) << log;
  for (const char* shell : {"/bin/sh\"", "/bin/bash\"", "/usr/bin/sh\"", "/usr/bin/bash\"", "/bin/dash\""})
    EXPECT_EQ(log.find(shell), std::string::npos) << log;
}

TEST(Launch, RefusalsAndWebAddresses) {
  EXPECT_FALSE(helpers::launchApplication("me", "", "", false, nullptr));
  EXPECT_FALSE(helpers::launchApplication("me", "/bin/true", std::string_view("a\0b", 3), false, nullptr));
  EXPECT_FALSE(helpers::launchApplication("me", "/bin/true", std::string(65537, 'a'), false, nullptr));
  // Starts as 1 so that the zero below can only come from the failed launch.
  pid_t pid = 1;
  EXPECT_FALSE(helpers::launchApplication("me", "/nonexistent/program", "", false, &pid));
  EXPECT_EQ(pid, 0);
  std::vector<std::string> opened;
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    opened = argv;
    return true;
  });
  EXPECT_TRUE(
      helpers::launchApplication("kelvra-5.0#a b&c", "https://example.org/x", "ignored", false, nullptr));
  // The hook holds a reference to the local vector, so it is taken out before that goes away.
  shell::ShellOpener::SetSpawnHook(nullptr);
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), "https://example.org/x?sender=kelvra-5.0%23a%20b%26c");
  // A process that ended is not running, whatever has its id since.
  ASSERT_TRUE(helpers::launchApplication("me", "/bin/true", "", false, &pid));
  EXPECT_TRUE(kelvra::testkit::WaitFor([&] { return !helpers::isProcessAlive(pid); }));
  EXPECT_TRUE(helpers::isProcessAlive(::getpid()));
  EXPECT_FALSE(helpers::isProcessAlive(0));
}
