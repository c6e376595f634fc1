#pragma once

#include <string>
#include <vector>

namespace shell::detail {

// Starts `argv` (argv[0] the program) with the process's environment, never
// through a shell, and returns without waiting: a detached thread collects the
// child's exit so it leaves no zombie. `program` is the file to run; with
// `searchPath` it is looked up on PATH. A non-empty `directory` is the child's
// working folder. True when the child started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& argv,
                   const std::string& directory, bool searchPath);

}  // namespace shell::detail
