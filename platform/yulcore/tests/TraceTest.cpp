// The one log: which lines a category and level let through, the handler
// that replaces the sink, and the default sink's file in the cache folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempFiles.h"
#include "yulcore/Console.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("capture.samplestream")

namespace yulcore::debug {
namespace {

struct TraceTest : ::testing::Test {
  std::vector<std::string> lines;
  void SetUp() override {
    SetTraceHandler([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    SetTraceHandler({});
    SetTraceCategories("");
  }
};

TEST_F(TraceTest, CategoriesAndLevelsDecideWhatIsWritten) {
  const struct {
    const char* spec;
    const char* category;
    int level;
    bool onByDefault;
    bool written;
  } cases[] = {
      {"", "mpegreader", 1, true, true},  // errors, warnings and notes by default
      {"", "mpegreader", 3, true, true},
      {"", "mpegreader", 4, true, false},
      {"", "mpegreader", 1, false, false},  // a category that is off unless named
      {"mpegreader=7", "mpegreader", 7, false, true},
      {"mpegreader=3", "mpegreader", 4, true, false},
      {"mpegreader", "mpegreader", 7, false, true},  // a bare name means every level
      {"capture=3", "capture.samplestream", 3, true, true},
      {"capture=3,capture.samplestream=1", "capture.samplestream", 2, true, false},
      {"capture=5", "captured", 5, true, false},  // a prefix counts only at a dot
      {"*=4", "anything", 4, false, true},
      {"*=4,quiet=0", "quiet", 1, true, false},
      {" ,mpegreader=2,", "mpegreader", 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.spec << "\" " << c.category << " " << c.level);
    const std::uint32_t before = TraceChangeCount();
    SetTraceCategories(c.spec);
    EXPECT_NE(TraceChangeCount(), before) << "call sites that cache the answer must ask again";
    EXPECT_EQ(TraceEnabled(c.category, c.level, c.onByDefault), c.written);
  }
}

TEST_F(TraceTest, LinesNameThreadCategoryAndLevelAndGoToTheHandler) {
  SetTraceCategories("capture=3");
  YUL_LOG_WARNING("stream thread still busy after %u ms", 250u);
  YUL_LOG_NOTE("note %d", 3);
  YUL_LOG(4, "too detailed");
  Trace("<1> <mpegreader> <1> Warn_printf: damaged\r\n");
  Trace("no line end");
  const std::string packet(5000, 'p');  // longer than a line usually is
  YUL_LOG_ERROR("the packet:\n%s", packet.c_str());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("> <capture.samplestream> <2> stream thread still busy after 250 ms\n"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0][0], '<');
  EXPECT_NE(lines[1].find("<3> note 3\n"), std::string::npos);
  EXPECT_EQ(lines[2], "<1> <mpegreader> <1> Warn_printf: damaged\r\n");
  EXPECT_EQ(lines[3], "no line end\n");
  EXPECT_NE(lines[4].find("> <capture.samplestream> <1> the packet:\n" + packet + "\n"), std::string::npos)
      << "a long line arrives whole";
  // A handler that is replaced gives back the one before.
  TraceHandler previous = SetTraceHandler({});
  ASSERT_TRUE(previous);
  previous("again\n");
  EXPECT_EQ(lines.back(), "again\n");
  EXPECT_FALSE(SetTraceHandler(previous)) << "the default sink is no handler";
}

// The library's diagnostic stream (where console commands write) goes through
// the sink too, a whole line at a time and each thread's lines on their own.
TEST_F(TraceTest, TheDiagnosticStreamHandsWholeLinesToTheSink) {
  std::ostream& out = yulcore::utility::streams::Debug();
  out << "con.help lists " << 3 << " commands\ntake.";
  EXPECT_EQ(lines, std::vector<std::string>{"con.help lists 3 commands\n"});
  std::thread([] { yulcore::utility::streams::Debug() << "from another thread\n"; }).join();
  out << "mark" << std::endl
      << "\n"
      << "no line end" << std::flush;
  EXPECT_EQ(lines, (std::vector<std::string>{"con.help lists 3 commands\n", "from another thread\n",
                                             "take.mark\n", "\n", "no line end\n"}));
}

// The default sink writes beside standard error into the cache folder's log,
// which moves aside once it reaches its limit.
TEST_F(TraceTest, TheDefaultSinkKeepsALogFileInTheCacheFolder) {
  const std::string folder = kelvra::testkit::NewTempDir("trace");
  ::setenv("KELVRA_CACHE_DIR", folder.c_str(), 1);
  const std::string path = TraceFilePath();
  EXPECT_EQ(path, folder + "/kelvra.log");
  SetTraceHandler({});
  // Standard error is spared the four megabytes.
  std::fflush(stderr);
  const int savedError = ::dup(2);
  const int nothing = ::open("/dev/null", O_WRONLY);
  ::dup2(nothing, 2);
  const std::string line(1000, 'x');
  for (int i = 0; i < 4200; ++i) Trace(line);  // a little past 4 MiB
  Trace("after the limit");
  std::fflush(stderr);
  ::dup2(savedError, 2);
  ::close(savedError);
  ::close(nothing);
  std::ifstream now(path), old(path + ".1");
  ASSERT_TRUE(now) << path;
  ASSERT_TRUE(old) << "the full log moved aside";
  const std::string last((std::istreambuf_iterator<char>(now)), std::istreambuf_iterator<char>());
  EXPECT_EQ(last.substr(last.size() - 16), "after the limit\n");
  EXPECT_LT(std::filesystem::file_size(path), 1u << 20);
  EXPECT_GE(std::filesystem::file_size(path + ".1"), 4u << 20);
  std::filesystem::remove_all(folder);
}

// A line written after the cache folder changed goes to the new folder's
// log, not to the log the sink opened first.
TEST_F(TraceTest, TheDefaultSinkFollowsTheCacheFolder) {
  const char* was = std::getenv("KELVRA_CACHE_DIR");
  const std::string saved = was != nullptr ? was : "";
  SetTraceHandler({});
  std::fflush(stderr);
  const int savedError = ::dup(2);
  const int nothing = ::open("/dev/null", O_WRONLY);
  ::dup2(nothing, 2);
  std::vector<std::string> folders;
  for (const char* text : {"in the first folder", "in the second folder"}) {
    folders.push_back(kelvra::testkit::NewTempDir("trace"));
    ::setenv("KELVRA_CACHE_DIR", folders.back().c_str(), 1);
    Trace(text);
  }
  std::fflush(stderr);
  ::dup2(savedError, 2);
  ::close(savedError);
  ::close(nothing);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::ifstream log(folders[i] + "/kelvra.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, i == 0 ? "in the first folder\n" : "in the second folder\n") << folders[i];
    std::filesystem::remove_all(folders[i]);
  }
  if (was != nullptr)
    ::setenv("KELVRA_CACHE_DIR", saved.c_str(), 1);
  else
    ::unsetenv("KELVRA_CACHE_DIR");
}

}  // namespace
}  // namespace yulcore::debug
