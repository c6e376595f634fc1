#include "yului/testing/Xvfb.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testing/Tools.h"

namespace yului::harness {

namespace {

int RunCommand(const std::string& command, std::string* output) {
  std::string line = command + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool IsXvfbChild() { return std::getenv("KELVRA_XVFB_CHILD") != nullptr; }

int RunInXvfb(const std::string& filter, std::string* output) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return -1;
  std::string command =
      // The X and D-Bus libraries keep allocations until exit, which a
      // sanitizer build's leak check would count against the child; the
      // offscreen tests check our own code for leaks.
      kelvra::testkit::InOwnXServer() +
      "env QT_QPA_PLATFORM=xcb KELVRA_XVFB_CHILD=1 ASAN_OPTIONS=detect_leaks=0 " +
      kelvra::testkit::Quote(self.string()) + " --gtest_filter=" + kelvra::testkit::Quote(filter);
  return RunCommand(command, output);
}

bool InItsOwnXServer() {
  if (IsXvfbChild()) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::string output;
  const int status = RunInXvfb(name, &output);
  EXPECT_EQ(status, 0) << output;
  // A child that skipped or ran nothing passed nothing.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  return false;
}

bool WaitReal(int ms, const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() >= ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace yului::harness
