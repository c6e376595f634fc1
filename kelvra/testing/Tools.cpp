/*
 * Runs other programs for tests and damages a database file on request. Most helpers build a shell
 * command from words that Quote has made literal and hand it to RunCommand, which keeps only
 * success, or to RunTool, which keeps output and status. RunChildUntilKilled goes without the
 * shell: it spawns this same program again, reads its output through a pipe and ends it with
 * SIGKILL.
 */
#include "testing/Tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "testing/TempFiles.h"
#include "yulcore/Trace.h"

extern char** environ;

YUL_TRACE_CATEGORY("testkit")

namespace kelvra::testkit {

bool HaveTool(const std::string& name) { return RunCommand("command -v " + Quote(name)); }

// The parentheses make a subshell, so the redirection covers every part of a command such as `a;
// b`, and an `exit 3` ends only that subshell.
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
      // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
      // and opens again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The line empties the variable first, so that an older value cannot end the loop. The deadline
// counts in whole seconds of the shell's clock, and with 0 seconds no search is made.
std::string WaitForWindowLine(const std::string& variable, const std::string& title, int seconds) {
  const std::string until = variable + "_until";
  return variable + "=; " + until + "=$(( $(date +%s) + " + std::to_string(seconds) + " )); while [ -z \"$" +
         variable + "\" ] && [ \"$(date +%s)\" -lt \"$" + until + "\" ]; do " + variable +
         "=$(xdotool search --onlyvisible --name " + Quote(title) + " 2>/dev/null | head -n 1); [ -n \"$" +
         variable + "\" ] || sleep 0.2; done\n";
}

std::string Sql(const std::string& db, const std::string& sql) {
  std::string out = RunTool("sqlite3 " + Quote(db) + " " + Quote(sql));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool BreakSqliteRootPage(const std::string& db, const std::string& name) {
  const std::string root = Sql(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + name + "';");
  // An unknown name gives empty text, and two matching rows give a line end between the numbers;
  // both are refused here, before stoul.
  if (root.empty() || root.find_first_not_of("0123456789") != std::string::npos) return false;
  std::string bytes = ReadFile(db);
  if (bytes.size() < 100) return false;
  // The header's page size; 1 stands for 65,536.
  std::size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  // Pages count from 1: root page 3 with 4,096-byte pages starts at byte 8,192, which puts its
  // first cell pointer at byte 8,200.
  const std::size_t page = (std::stoul(root) - 1) * pageSize;
  // Past the file header on page 1; the first cell pointer follows the
  // 8-byte header of a leaf page.
  const std::size_t cellPointer = page + (page == 0 ? 100 : 0) + 8;
  if (cellPointer + 1 >= bytes.size()) return false;
  // The two bytes are a big-endian offset within the page, here 65,520.
  bytes[cellPointer] = '\xff';
  bytes[cellPointer + 1] = '\xf0';
  return WriteFile(db, bytes);
}

bool RunChildUntilKilled(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env,
                         const std::function<bool(const std::string& line)>& enough, Seconds silence) {
  std::vector<std::string> environment;
  // The given entries come before the inherited ones because getenv finds the first match, so they
  // win over a variable of the same name.
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  // Both ends close on exec: a program that another thread of this process
  // starts meanwhile must not keep the child's end open, or the end of the
  // child would never show. The child's standard output is a copy of its
  // end, which stays open.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t child = 0;
  const bool spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  bool asked = false, silent = false;
  std::string pending;
  const auto bound = std::chrono::duration_cast<std::chrono::steady_clock::duration>(silence);
  auto until = std::chrono::steady_clock::now() + bound;
  for (bool open = spawned; open && !asked;) {
    pollfd ready{out[0], POLLIN, 0};
    // The short timeout lets the loop look at the silence bound about every 50 ms while the child
    // prints nothing.
    const int polled = ::poll(&ready, 1, 50);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) {
      if (std::chrono::steady_clock::now() > until) {
        silent = true;
        break;
      }
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Nothing more to read: the child has ended; its last line may lack its end.
    open = n > 0;
    if (open) pending.append(buffer, static_cast<std::size_t>(n));
    // Any bytes restart the bound, even a part of a line.
    until = std::chrono::steady_clock::now() + bound;
    for (std::size_t end; !asked && (end = pending.find('\n')) != std::string::npos;) {
      asked = enough(pending.substr(0, end + 1));
      pending.erase(0, end + 1);
    }
    if (!open && !asked && !pending.empty()) asked = enough(std::exchange(pending, {}));
  }
  // Killed before its pipe closes, which would end a child still writing
  // with SIGPIPE instead.
  if (spawned) ::kill(child, SIGKILL);
  ::close(out[0]);
  if (!spawned) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (silent)
    YUL_LOG_ERROR("the child %s printed nothing for %g s and was killed", test.c_str(), silence.count());
  // Both halves are needed: a silent child also dies by SIGKILL but was never enough, and one that
  // printed enough may have ended by itself before the signal.
  return asked && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kelvra::testkit
