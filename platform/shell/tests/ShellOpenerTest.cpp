/*
 * Tests opening a path with xdg-open in two ways: through a spawn hook that captures the argument
 * list and starts nothing, and through a real start of a script placed first on PATH. The hook is
 * shared by the whole process, so the first test takes it out again before the second relies on a
 * real start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/ShellOpener.h"
#include "testing/TempFiles.h"

namespace {

TEST(ShellOpener, HandsThePathToXdgOpenAsItsOneArgument) {
  std::vector<std::string> seen;
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    seen = argv;
    return true;
  });
  EXPECT_TRUE(shell::ShellOpener::Open(u"/media/Card A/Shot 1.kvproj"));
  EXPECT_EQ(seen, (std::vector<std::string>{"xdg-open", "/media/Card A/Shot 1.kvproj"}));
  seen.clear();
  EXPECT_FALSE(shell::ShellOpener::Open(u"--help"));  // would be read as an option
  EXPECT_FALSE(shell::ShellOpener::Open(u""));
  EXPECT_TRUE(seen.empty());
  // The hook writes to the local vector, so it must be gone before that vector is.
  shell::ShellOpener::SetSpawnHook(nullptr);
}

TEST(ShellOpener, StartsTheHandlerWithoutAShell) {
  // A stand-in xdg-open first on PATH writes the arguments it got; a shell
  // in between would have run the command in the path.
  std::string bin = kelvra::testkit::TempPath("bin");
  std::string out = kelvra::testkit::TempPath("args.txt");
  std::string marker = kelvra::testkit::TempPath("ran");
  ::mkdir(bin.c_str(), 0700);
  // The script records the argument count, then each argument, giving "1|target|" for a single
  // one. It writes under a .tmp name and renames, so the polling loop below can't read half a
  // result.
  kelvra::testkit::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out +
                                                    ".tmp'\nmv '" + out + ".tmp' '" + out + "'\n");
  ::chmod((bin + "/xdg-open").c_str(), 0700);
  std::string path = std::string("PATH=") + bin + ":" + std::getenv("PATH");
  ::putenv(path.data());
  std::string target = "/tmp/a b;touch " + marker + ";$(touch " + marker + ")";
  ASSERT_TRUE(shell::ShellOpener::Open(std::u16string(target.begin(), target.end())));
  for (int i = 0; i < 500 && kelvra::testkit::ReadFile(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kelvra::testkit::ReadFile(out), "1|" + target + "|");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
