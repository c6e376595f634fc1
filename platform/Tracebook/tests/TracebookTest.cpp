/*
 * Sends events, groups and items through the logging calls and lets python3 parse usage.jsonl, so
 * the escaping is judged by a real JSON reader. The refusals for a closed log and an unknown group
 * are checked by return code.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Tracebook/Tracebook.h"
#include "base/Paths.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

std::string UsageFile() { return base::JoinPath(base::CacheDir(), "usage.jsonl"); }

TEST(Tracebook, EventsAndGroupsBecomeJsonLinesThatPythonReads) {
  // The log appends, so lines left by an earlier run would turn up in the text compared below.
  std::filesystem::remove(UsageFile());
  UTLogHandle log = UTOpenLog("MK9");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(UTLogEvent(log, "Application", nullptr, "Activated", 0, 0), 0);
  UTGroup group = 0;
  ASSERT_EQ(UTNewDataGroup(log, "Recording", "", "Record Clip", &group, 0, 0), 0);
  EXPECT_EQ(UTAddToGroup(log, group, "Take Number", "Take 3"), 0);
  // Holds a quote, a newline and a trailing backslash, the characters that would break a line if
  // left unescaped.
  EXPECT_EQ(UTAddToGroup(log, group, "Note", "a \"quoted\"\nline\\"), 0);
  EXPECT_EQ(UTAddToGroup(log, group + 1, "Key", "no such group"), -1);
  UTCloseLog(log);
  // A closed handle logs nothing.
  EXPECT_EQ(UTLogEvent(log, "Application", "", "Late", 0, 0), -1);
  EXPECT_EQ(UTNewDataGroup(log, "A", "B", "C", &group, 0, 0), -1);
  // Placed after the return code checks, so those still run without python3.
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  std::string read = kelvra::testkit::RunTool(
      "python3 -c 'import json,sys\n"
      "for l in open(sys.argv[1]): d=json.loads(l); print(d[\"kind\"], d.get(\"category\", d.get(\"key\")), "
      "repr(d.get(\"label\", d.get(\"value\"))))' " +
      kelvra::testkit::Quote(UsageFile()));
  EXPECT_EQ(read,
            "event Application 'Activated'\n"
            "group Recording 'Record Clip'\n"
            "item Take Number 'Take 3'\n"
            "item Note 'a \"quoted\"\\nline\\\\'\n");
}

}  // namespace
