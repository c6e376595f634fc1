/*
 * Builds the argument list, spawns the program and hands the child's pid to a thread that waits
 * for its exit.
 */
#include "shell/DetachedSpawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace shell::detail {

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const std::string& directory, bool searchPath) {
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which outlive the spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (!directory.empty() && posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  pid_t pid = 0;
  // These calls return the error number itself, so errno is not consulted.
  const int failed = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                                : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait; stopping then would leave a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace shell::detail
