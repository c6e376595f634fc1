/*
 * Checks PrintExporter::WriteCSV on real files: first the exact bytes, then what Python's csv
 * module reads back, then what is left of an earlier export when a write fails. WriteCSV returns 0
 * on success and kFail on failure, and takes its path in UTF-16, so the test path goes through
 * ToUTF16 first. The write that runs out of room happens in a forked child, whose file size limit
 * does not touch the test process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "model/PrintExporter.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
using testkit::ReadFile;
using testkit::TempPath;

TEST(PrintExporter, CellsAreQuotedAndRowsEndInALineFeed) {
  const struct {
    const char* what;
    PrintExporter::Rows rows;
    std::string bytes;
  } cases[] = {
      // 16 bytes: per row a quoted letter, a comma, a quoted letter, a line feed.
      {"two rows of one-letter cells", {{u"a", u"b"}, {u"c", u"d"}}, "\"a\",\"b\"\n\"c\",\"d\"\n"},
      {"quotes doubled, commas and line feeds kept, empty cells",
       {{u"a\"b", u"", u"x,y\nz"}},
       "\"a\"\"b\",\"\",\"x,y\nz\"\n"},
      {"UTF-8 without a byte order mark", {{u"\u00e9"}}, "\"\xC3\xA9\"\n"},
      {"the header row alone", {{u"Name", u"Good"}}, "\"Name\",\"Good\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = TempPath("shots.csv");
    PrintExporter exporter;
    ASSERT_EQ(exporter.WriteCSV(yulcore::ToUTF16(path), c.rows), 0);
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
}

TEST(PrintExporter, PythonsCsvReaderReadsTheCellsBack) {
  if (!testkit::HaveTool("python3")) GTEST_SKIP() << "no python3";
  const std::string path = TempPath("read.csv");
  PrintExporter exporter;
  ASSERT_EQ(
      exporter.WriteCSV(yulcore::ToUTF16(path),
                        {{u"Name", u"Note"}, {u"Shot \u00e9 1", u"said \"cut\", then\nwaited"}, {u"", u"x"}}),
      0);
  // With newline='' Python passes line feeds inside quotes through unchanged. repr prints them as
  // a backslash and an n, so the output stays at one line per row.
  const std::string out = testkit::RunTool(
      "python3 -c " +
      Quote("import csv,sys\nfor r in csv.reader(open(sys.argv[1],encoding='utf-8',newline='')): "
            "print(repr(r))") +
      " " + Quote(path));
  EXPECT_EQ(out, "['Name', 'Note']\n['Shot \xC3\xA9 1', 'said \"cut\", then\\nwaited']\n['', 'x']\n");
}

TEST(PrintExporter, AFailedWriteKeepsTheEarlierExportAndReportsFailure) {
  const std::string path = TempPath("keep.csv");
  std::ofstream(path) << "earlier export\n";
  // A folder that does not exist, and a disk that fills up part-way.
  PrintExporter exporter;
  EXPECT_EQ(exporter.WriteCSV(yulcore::ToUTF16(TempPath("gone") + "/x.csv"), {{u"a"}}), PrintExporter::kFail);

  // SIGXFSZ is ignored so that the write fails with an error instead of ending the child. Each row
  // takes 38 bytes, 35 characters plus two quotes and a line feed, so 1000 rows need 38,000 bytes
  // against a limit of 4096.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    PrintExporter::Rows rows(1000, std::vector<std::u16string>{u"a long enough cell to fill the disk"});
    ::_exit(PrintExporter().WriteCSV(yulcore::ToUTF16(path), rows) == PrintExporter::kFail ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), "earlier export\n");
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace kelvra::ui
