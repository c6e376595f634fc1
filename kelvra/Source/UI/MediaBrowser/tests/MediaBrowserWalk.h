#pragma once

// The runner of the Media Browser's walks: a python script of this folder
// driving the real program from outside with xdotool, in an X server of its
// own, and printing one "CHECK ..." line a check.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui::mediabrowsertest {

// Runs `script` as `script PROGRAM SOURCE FOLDER [ARGUMENT]` for at most
// `seconds`, FOLDER being `folder` below the run's shared temporary folder,
// emptied first; `tools` are the programs the walk calls. Every check it
// prints must pass, and at least `minimum` of them; on a failure the output
// is printed with the folder, where `kept` (the screenshots and the like)
// stays.
inline void RunWalk(const std::string& script, const std::string& folder, int minimum, int seconds,
                    std::initializer_list<const char*> tools, const std::string& argument = "",
                    const std::string& kept = "screenshots and the program's output") {
  using kelvra::testkit::Quote;
  for (const char* tool : tools) ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  const std::string dir = kelvra::testkit::SharedTempDir() + "/" + folder;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  int status = -1;
  const std::string output = kelvra::testkit::RunTool(
      kelvra::testkit::InOwnXServer() + "timeout " + std::to_string(seconds) + " /usr/bin/python3 " +
          Quote(source + "/kelvra/Source/UI/MediaBrowser/tests/" + script) + " " + Quote(KELVRA_PROGRAM) +
          " " + Quote(source) + " " + Quote(dir) + (argument.empty() ? "" : " " + Quote(argument)) + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  int checks = 0;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    ++checks;
    EXPECT_EQ(line.find(" FAIL"), std::string::npos) << line;
  }
  EXPECT_GE(checks, minimum) << output;
  if (::testing::Test::HasFailure()) std::printf("%s\n%s: %s\n", output.c_str(), kept.c_str(), dir.c_str());
}

}  // namespace kelvra::ui::mediabrowsertest
