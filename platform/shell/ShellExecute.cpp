/*
 * Starts a program through SpawnDetached, or hands the request to the hook when one is set.
 */
#include "shell/ShellExecute.h"

#include <mutex>

#include "shell/DetachedSpawn.h"

namespace shell {
namespace {

std::mutex hookMutex;
ShellExecute::SpawnHook& Hook() {
  static ShellExecute::SpawnHook hook;
  return hook;
}

bool Spawn(const ShellExecuteRequest& request) {
  // argv[0] is the executable's path; the argument "a b" stays one entry after it.
  std::vector<std::string> argv{request.executable};
  argv.insert(argv.end(), request.arguments.begin(), request.arguments.end());
  return detail::SpawnDetached(request.executable, argv, request.directory, false);
}

}  // namespace

void ShellExecute::SetSpawnHook(SpawnHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(hook);
}

bool ShellExecute::Open(const ShellExecuteRequest& request) {
  if (request.executable.empty()) return false;
  // Copied out so that the hook runs without the mutex and may itself call SetSpawnHook.
  SpawnHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    hook = Hook();
  }
  return hook ? hook(request) : Spawn(request);
}

}  // namespace shell
