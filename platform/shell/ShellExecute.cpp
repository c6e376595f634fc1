#include "shell/ShellExecute.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace shell {
namespace {

std::mutex hookMutex;
ShellExecute::SpawnHook& Hook() {
  static ShellExecute::SpawnHook hook;
  return hook;
}

bool Spawn(const ShellExecuteRequest& request) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.executable.c_str()));
  for (const std::string& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (!request.directory.empty() &&
      posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, request.executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  // The program runs on its own; its exit is collected so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

void ShellExecute::SetSpawnHook(SpawnHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(hook);
}

bool ShellExecute::Open(const ShellExecuteRequest& request) {
  if (request.executable.empty()) return false;
  SpawnHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    hook = Hook();
  }
  return hook ? hook(request) : Spawn(request);
}

}  // namespace shell
