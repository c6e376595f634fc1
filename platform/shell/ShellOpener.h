#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shell {

// Opens a document, folder or web address with the desktop's handler: the
// program "xdg-open" is started with the target as its one argument (argv,
// no shell in between, found on PATH) and not waited for. Tests stand in for
// the start through the spawn hook.
class ShellOpener {
 public:
  // False when the target is empty or starts with "-" (a handler would take
  // it for an option), or when the handler could not be started.
  static bool Open(const std::u16string& target);

  // Starts `argv` (argv[0] the program); true when it started.
  using SpawnHook = std::function<bool(const std::vector<std::string>& argv)>;
  // Null restores the real start.
  static void SetSpawnHook(SpawnHook hook);
};

}  // namespace shell
