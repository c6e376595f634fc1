/*
 * Hands a target to xdg-open through SpawnDetached, or the finished argv to the hook when one is
 * set.
 */
#include "shell/ShellOpener.h"

#include <mutex>

#include "shell/DetachedSpawn.h"
#include "yulcore/Utf16.h"

namespace shell {

namespace {

std::mutex hookMutex;
ShellOpener::SpawnHook& Hook() {
  static ShellOpener::SpawnHook hook;
  return hook;
}

// Reads argv[0], so argv must not be empty; Open passes two entries.
bool Spawn(const std::vector<std::string>& argv) { return detail::SpawnDetached(argv[0], argv, {}, true); }

}  // namespace

void ShellOpener::SetSpawnHook(SpawnHook hook) {
  std::lock_guard<std::mutex> lock(hookMutex);
  Hook() = std::move(hook);
}

bool ShellOpener::Open(const std::u16string& target) {
  if (target.empty() || target[0] == u'-') return false;
  std::vector<std::string> argv{"xdg-open", yulcore::ToUTF8(target)};
  // Copied so that the hook runs unlocked.
  SpawnHook hook;
  {
    std::lock_guard<std::mutex> lock(hookMutex);
    hook = Hook();
  }
  return hook ? hook(argv) : Spawn(argv);
}

}  // namespace shell
