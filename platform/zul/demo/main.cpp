// The framework's demo application as a program. It keeps the single-
// instance rule: a second start hands its command line to the first and
// ends. Settings for tests and measurements come from the environment:
// ZUL_DEMO_NO_CONFIRM=1 quits without asking; ZUL_DEMO_HANDOVER_FILE names a
// file that receives each handed-over command line (UTF-8), and with
// ZUL_DEMO_QUIT_ON_HANDOVER=1 the demo ends after the first;
// ZUL_DEMO_QUIT_AFTER_MS=N ends it after N ms and prints the processor time
// it used meanwhile ("cpu_us=...").
#include <sys/resource.h>

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "DemoApp.h"
#include "shell/SingleInstance.h"
#include "yulcore/Utf16.h"
#include "yului/ui/EventPump.h"

namespace {

std::int64_t ProcessorMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000ll + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  std::u16string commandLine = yulcore::ToUTF16(line);

  shell::InstanceLock lock;
  if (lock.Acquire() == shell::InstanceLock::Result::kHeldByAnother) {
    if (!commandLine.empty()) shell::SendCommandLineToRunningInstance(commandLine);
    return 0;
  }

  yului::ui::EnsureApplication();
  zuldemo::DemoApp app;
  app.SetConfirmQuit(std::getenv("ZUL_DEMO_NO_CONFIRM") == nullptr);
  const char* handOverFile = std::getenv("ZUL_DEMO_HANDOVER_FILE");
  bool quitOnHandOver = std::getenv("ZUL_DEMO_QUIT_ON_HANDOVER") != nullptr;
  app.SetHandOverFunction([&](const std::u16string& text) {
    if (handOverFile) std::ofstream(handOverFile, std::ios::app) << yulcore::ToUTF8(text) << "\n";
    if (quitOnHandOver) app.EndEventLoop();
  });
  app.Initialize({});
  std::int64_t started = ProcessorMicroseconds();
  if (const char* after = std::getenv("ZUL_DEMO_QUIT_AFTER_MS")) {
    QTimer::singleShot(std::atoi(after), [&] {
      std::printf("cpu_us=%lld\n", static_cast<long long>(ProcessorMicroseconds() - started));
      std::fflush(stdout);
      app.EndEventLoop();
    });
  }
  app.RunEventLoop();
  app.Terminate();
  return 0;
}
