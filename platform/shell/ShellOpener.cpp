#include "shell/ShellOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <thread>

#include "yulcore/Utf16.h"

extern char** environ;

namespace shell {

namespace {

std::mutex hookMutex;
ShellOpener::SpawnHook& Hook() {
  static ShellOpener::SpawnHook hook;
  return hook;
}

bool Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The handler runs on its own; its exit is collected so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

void ShellOpener::SetSpawnHook(SpawnHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(hook);
}

bool ShellOpener::Open(const std::u16string& target) {
  if (target.empty() || target[0] == u'-') return false;
  std::vector<std::string> argv{"xdg-open", yulcore::ToUTF8(target)};
  SpawnHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    hook = Hook();
  }
  return hook ? hook(argv) : Spawn(argv);
}

}  // namespace shell
