#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shell {

// What the shell's "open" of a program is asked to start: the program's
// path, its arguments (each one argument of the program, as given), and the
// folder it starts in (the caller's own when empty).
struct ShellExecuteRequest {
  std::string executable;
  std::vector<std::string> arguments;
  std::string directory;
  bool operator==(const ShellExecuteRequest&) const = default;
};

// Starts a program: posix_spawn of the executable itself (never a shell, so
// no argument is read as a command), in the folder, not waited for (its exit
// is collected). True when it started. Tests stand in for the start through
// the hook.
class ShellExecute {
 public:
  static bool Open(const ShellExecuteRequest& request);

  using SpawnHook = std::function<bool(const ShellExecuteRequest& request)>;
  // Null restores the real start.
  static void SetSpawnHook(SpawnHook hook);
};

}  // namespace shell
