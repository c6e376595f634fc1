#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "testing/Wait.h"

namespace kelvra::testkit {
namespace {

TEST(TestKitTest, TheProcessFolderIsItsOwnAndGoesAtExit) {
  const std::string mine = TempDir();
  EXPECT_EQ(TempPath("a.bin"), mine + "/a.bin");
  EXPECT_EQ(std::filesystem::path(mine).parent_path(), std::filesystem::path(SharedTempDir()));
  ASSERT_TRUE(WriteFile(TempPath("a.bin"), std::string("x\0y", 3)));
  EXPECT_EQ(ReadFile(TempPath("a.bin")), std::string("x\0y", 3));
  EXPECT_EQ(ReadBytes(TempPath("a.bin")), (std::vector<std::uint8_t>{'x', 0, 'y'}));
  // Each new folder is empty and of its own, in the process's folder.
  const std::string fresh = NewTempDir("fresh"), again = NewTempDir("fresh");
  EXPECT_NE(fresh, again);
  for (const std::string& folder : {fresh, again}) {
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), std::filesystem::path(mine));
    EXPECT_EQ(std::filesystem::path(folder).filename().string().rfind("fresh-", 0), 0u) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }

  // A child process gets a folder of its own, and it is gone once the child
  // has ended.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string theirs = TempDir();
    WriteFile(theirs + "/file", "data");
    (void)!::write(pipeEnds[1], theirs.data(), theirs.size());
    std::exit(0);
  }
  ::close(pipeEnds[1]);
  char buffer[4096];
  const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(n, 0);
  const std::string theirs(buffer, static_cast<std::size_t>(n));
  EXPECT_NE(theirs, mine);
  EXPECT_FALSE(std::filesystem::exists(theirs));
  EXPECT_TRUE(std::filesystem::exists(mine));
}

// Started without the build's folder (as a benchmark runs), a program keeps
// its shared files and its own folder in a folder of its own below /tmp,
// and nothing of it stays there once it has ended.
TEST(TestKitTest, WithoutTheBuildsFolderNothingStaysBehind) {
  const std::string report = TempPath("child-folders");
  const std::string command =
      "env -u KELVRA_TEST_TMP KELVRA_TESTKIT_REPORT=" + Quote(report) + " " +
      Quote("/proc/" + std::to_string(::getpid()) + "/exe") +
      " --gtest_filter=TestKitTest.DISABLED_ChildMakesFiles --gtest_also_run_disabled_tests";
  ASSERT_TRUE(RunCommand(command));
  const std::string folders = ReadFile(report);
  const std::size_t newline = folders.find('\n');
  ASSERT_NE(newline, std::string::npos) << folders;
  const std::string shared = folders.substr(0, newline), own = folders.substr(newline + 1);
  EXPECT_EQ(std::filesystem::path(shared).parent_path(), std::filesystem::path("/tmp"));
  EXPECT_EQ(std::filesystem::path(own).parent_path(), std::filesystem::path(shared));
  EXPECT_FALSE(std::filesystem::exists(shared));
}

TEST(TestKitTest, DISABLED_ChildMakesFiles) {
  const char* report = std::getenv("KELVRA_TESTKIT_REPORT");
  if (report == nullptr) GTEST_SKIP() << "run by WithoutTheBuildsFolderNothingStaysBehind";
  ASSERT_FALSE(
      SharedFile("input.bin", [](const std::string& path) { return WriteFile(path, "made"); }).empty());
  ASSERT_TRUE(WriteFile(TempPath("own.bin"), "mine"));
  ASSERT_TRUE(WriteFile(report, SharedTempDir() + "\n" + TempDir()));
}

TEST(TestKitTest, ASharedFileIsMadeOnceAndNeverLeftHalfWritten) {
  const std::string name = "shared-" + std::to_string(::getpid());
  int made = 0;
  const auto make = [&made](const std::string& path) {
    ++made;
    return WriteFile(path, "made");
  };
  const std::string path = SharedFile(name, make);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(SharedFile(name, make), path);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ReadFile(path), "made");
  std::filesystem::remove(path);

  // A failed making leaves nothing behind, not even its part.
  EXPECT_EQ(SharedFile(name, [](const std::string& part) { return !WriteFile(part, "half") && false; }), "");
  EXPECT_FALSE(std::filesystem::exists(SharedTempDir() + "/" + name));
  EXPECT_FALSE(
      std::filesystem::exists(SharedTempDir() + "/" + name + "." + std::to_string(::getpid()) + ".part"));
}

TEST(TestKitTest, ToolsRunAndReportTheirOutputAndStatus) {
  EXPECT_TRUE(HaveTool("sh"));
  EXPECT_FALSE(HaveTool("no-such-tool-kelvra"));
  EXPECT_TRUE(RunCommand("true"));
  EXPECT_FALSE(RunCommand("exit 3"));
  int status = -2;
  EXPECT_EQ(RunTool("printf '%s|' " + Quote("it's a $HOME `x`") + "; exit 4", &status), "it's a $HOME `x`|");
  EXPECT_EQ(status, 4);
}

TEST(TestKitTest, PsnrOfKnownDifferences) {
  const std::uint8_t a[4] = {10, 20, 30, 40};
  const std::uint8_t b[4] = {10, 20, 30, 40};
  const std::uint8_t c[4] = {12, 18, 30, 40};  // squared error 8 over 4 samples
  EXPECT_EQ(Psnr(a, b, 4), kIdenticalPsnr);
  EXPECT_EQ(SquaredError(a, c, 4), 8.0);
  EXPECT_NEAR(Psnr(a, c, 4), 10.0 * std::log10(255.0 * 255.0 / 2.0), 1e-12);
  EXPECT_EQ(PsnrOfSquaredError(8.0, 4), Psnr(a, c, 4));
}

// Run only by the test below: prints numbered lines as `KELVRA_TESTKIT_CHILD`
// says, forever, for a while and then nothing, or a few and ends.
TEST(TestKitTest, DISABLED_ChildPrints) {
  const char* how = std::getenv("KELVRA_TESTKIT_CHILD");
  if (how == nullptr) GTEST_SKIP() << "run by AChildRunsUntilItIsKilledAndNeverHangsItsParent";
  const std::string mode = how;
  for (int n = 1; mode == "forever" || n <= 3; ++n) {
    std::printf("line %d\n", n);
    std::fflush(stdout);
  }
  if (mode == "silent") std::this_thread::sleep_for(std::chrono::seconds(120));
}

// The child is killed once its lines are enough; one that ends by itself, or
// that goes silent, is no killed child, and its parent is not kept waiting.
TEST(TestKitTest, AChildRunsUntilItIsKilledAndNeverHangsItsParent) {
  using namespace std::chrono_literals;
  struct Case {
    const char* mode;
    bool killed;
    int lastLine;
  };
  for (const Case& c : {Case{"forever", true, 1000}, Case{"ends", false, 3}, Case{"silent", false, 3}}) {
    int last = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunChildUntilKilled(
                  "TestKitTest.DISABLED_ChildPrints", {{"KELVRA_TESTKIT_CHILD", c.mode}},
                  [&](const std::string& line) {
                    std::sscanf(line.c_str(), "line %d", &last);
                    return last >= 1000;
                  },
                  5s),
              c.killed)
        << c.mode;
    EXPECT_EQ(last, c.lastLine) << c.mode;
    // The bound counts from the child's last line (its start, for the first).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s)
        << c.mode << ": the silent child is not waited for";
  }
}

// A wait ends as soon as its condition holds, and fails once its bound has
// passed; with a progress count, only a stretch without progress fails it.
TEST(TestKitTest, WaitsEndOnTheConditionOrTheirBound) {
  using namespace std::chrono_literals;
  EXPECT_TRUE(WaitFor([] { return true; }, 0s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitFor([] { return false; }, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

  std::atomic<int> steps{0};
  std::thread worker([&] {
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(30ms);
      ++steps;
    }
  });
  // Each step comes within the 100 ms bound; the whole work takes longer.
  EXPECT_TRUE(WaitFor([&] { return steps == 6; }, [&] { return std::int64_t{steps}; }, 100ms));
  worker.join();
  EXPECT_FALSE(WaitFor([] { return false; }, [] { return std::int64_t{0}; }, 30ms));
}

}  // namespace
}  // namespace kelvra::testkit
