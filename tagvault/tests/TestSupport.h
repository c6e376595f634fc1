// Helpers of the tagvault tests: fresh files in the test folder and the sqlite3
// shell as an independent judge of the files the library writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace tagvault::test {

inline std::filesystem::path TestFolder() {
  std::filesystem::path folder = kelvra::testkit::TempDir();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr) folder /= std::string(info->test_suite_name()) + "." + info->name();
  std::filesystem::create_directories(folder);
  return folder;
}

// A path in the current test's own folder; any file left by an earlier run is removed.
inline std::filesystem::path FreshPath(const std::string& name) {
  const auto path = TestFolder() / name;
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-journal");
  return path;
}

inline std::u16string U16(const std::filesystem::path& path) { return path.u16string(); }

// Runs SQL through the sqlite3 shell on a file; the shell's output (list mode,
// '|' between columns) with its error text appended.
inline std::string Shell(const std::filesystem::path& db, const std::string& sql) {
  const auto script = TestFolder() / "shell.sql";
  {
    std::ofstream out(script, std::ios::binary);
    out << sql << "\n";
  }
  using kelvra::testkit::Quote;
  return kelvra::testkit::RunTool("sqlite3 -batch " + Quote(db.string()) + " < " + Quote(script.string()) +
                                  " 2>&1");
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  return kelvra::testkit::ReadFile(path);
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  kelvra::testkit::WriteFile(path, bytes);
}

}  // namespace tagvault::test
