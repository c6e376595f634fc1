#include "testing/Tools.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/TempFiles.h"

extern char** environ;

namespace kelvra::testkit {

bool HaveTool(const std::string& name) { return RunCommand("command -v " + Quote(name)); }

bool RunCommand(const std::string& command) {
  return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}

std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int result = ::pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

std::string InOwnXServer() {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  return Quote(std::string(source != nullptr ? source : KELVRA_TESTKIT_SOURCE_DIR) +
               "/scripts/with-xserver") +
         " ";
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string Sql(const std::string& db, const std::string& sql) {
  std::string out = RunTool("sqlite3 " + Quote(db) + " " + Quote(sql));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool BreakSqliteRootPage(const std::string& db, const std::string& name) {
  const std::string root = Sql(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "';");
  if (root.empty() || root.find_first_not_of("0123456789") != std::string::npos) return false;
  std::string bytes = ReadFile(db);
  if (bytes.size() < 100) return false;
  // The header's page size; 1 stands for 65,536.
  std::size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  const std::size_t page = (std::stoul(root) - 1) * pageSize;
  // Past the file header on page 1; the first cell pointer follows the
  // 8-byte header of a leaf page.
  const std::size_t cellPointer = page + (page == 0 ? 100 : 0) + 8;
  if (cellPointer + 1 >= bytes.size()) return false;
  bytes[cellPointer] = '\xff';
  bytes[cellPointer + 1] = '\xf0';
  return WriteFile(db, bytes);
}

bool RunChildUntilKilled(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env,
                         const std::function<bool(const std::string& line)>& enough) {
  std::vector<std::string> environment;
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  char line[512];
  while (spawned && std::fgets(line, sizeof line, lines) != nullptr && !enough(line)) {
  }
  if (spawned) ::kill(child, SIGKILL);
  int status = 0;
  if (spawned) ::waitpid(child, &status, 0);
  std::fclose(lines);
  return spawned && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kelvra::testkit
