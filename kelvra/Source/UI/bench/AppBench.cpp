// The application's start: loading the preferences file of a full first run
// and binding the 135 stored properties to it (target: 50 ms at most), and
// the program from its launch to its main window shown in an X server
// (target: 1.5 s at most).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "framework/property/Registrars.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiTestApplication.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path made = kelvra::testkit::TempDir();
    for (const char* sub : {"prefs", "docs", "runtime", "cache"}) fs::create_directories(made / sub);
    ::setenv("KELVRA_PREFS_DIR", (made / "prefs").c_str(), 1);
    ::setenv("KELVRA_DOCS_DIR", (made / "docs").c_str(), 1);
    ::setenv("KELVRA_CACHE_DIR", (made / "cache").c_str(), 1);
    return made;
  }();
  return folder;
}

void LoadAndBindPreferences(benchmark::State& state) {
  Folder();
  yului::harness::EnsureTestApplication();
  qd::property::RegisterFrameworkClasses();
  kelvra::ui::App app;
  // The file of a first run: every key with its default.
  app.LoadPreferences();
  app.BindPreferences();
  app.SavePreferences();
  app.UnbindPreferences();
  // Each load reads the file into a new root set, as at start-up.
  for (auto _ : state) {
    app.LoadPreferences();
    app.BindPreferences();
    state.PauseTiming();
    app.UnbindPreferences();
    state.ResumeTiming();
  }
}
BENCHMARK(LoadAndBindPreferences)->Unit(benchmark::kMillisecond);

// Starts `argv` with `env` added to this process's environment.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd = -1) {
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The id of the shown window titled "Vostrel Kelvra", or "".
std::string FindMainWindow(const std::string& display) {
  const std::string command =
      "DISPLAY=" + display + " xdotool search --onlyvisible --name 'Vostrel Kelvra' 2>/dev/null | head -n 1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[64] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  std::string id = got ? line : "";
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

void LaunchToMainWindow(benchmark::State& state) {
  const fs::path& folder = Folder();
  // One X server for the whole run; it tells its display number on a pipe.
  int fds[2];
  if (::pipe(fds) != 0) return state.SkipWithError("no pipe");
  const pid_t server =
      Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, fds[1]);
  ::close(fds[1]);
  char number[16] = {};
  const ssize_t got = ::read(fds[0], number, sizeof number - 1);
  ::close(fds[0]);
  if (server < 0 || got <= 0) return state.SkipWithError("Xvfb did not start");
  std::string display = ":" + std::string(number);
  while (!display.empty() && display.back() == '\n') display.pop_back();
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  const std::string closer = std::string(source != nullptr ? source : KELVRA_SOURCE_FALLBACK) +
                             "/kelvra/Source/UI/tests/close_window.py";
  const std::string program = KELVRA_PROGRAM;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({program}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
                                        "KELVRA_RUNTIME_DIR=" + (folder / "runtime").string()});
    std::string window;
    while (window.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      window = FindMainWindow(display);
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (window.empty()) {
      ::kill(pid, SIGKILL);
      Wait(pid);
      state.SkipWithError("no main window");
      break;
    }
    state.PauseTiming();
    Wait(Spawn({"python3", closer, window}, {"DISPLAY=" + display}));
    Wait(pid);
    state.ResumeTiming();
  }
  ::kill(server, SIGTERM);
  Wait(server);
}
BENCHMARK(LaunchToMainWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
