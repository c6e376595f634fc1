#include "yului/testing/Xvfb.h"

#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
  if (ec || RunCommand("command -v xvfb-run", nullptr) != 0) return -1;
  std::string command =
      // The X and D-Bus libraries keep allocations until exit, which a
      // sanitizer build's leak check would count against the child; the
      // offscreen tests check our own code for leaks.
      "xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb KELVRA_XVFB_CHILD=1 "
      "ASAN_OPTIONS=detect_leaks=0 '" +
      self.string() + "' --gtest_filter='" + filter + "'";
  return RunCommand(command, output);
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
