/*
 * Starts programs without a shell and tells later whether they still run. launchApplication cuts
 * the argument text into words, spawns the program, stores a pidfd for the child under its process
 * id and leaves the reaping to a detached thread; isProcessAlive polls that stored pidfd, or a
 * temporary one for ids not started here. Web addresses take another way, through the desktop's
 * opener, and give no process id.
 */
#include "messaging/connector/ProcessHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "shell/ShellOpener.h"

extern char** environ;

namespace ZqObjects::ProcessHelpers {

namespace {

// Guards Children(); isProcessAlive also holds it while polling a stored pidfd.
std::mutex gMutex;
// pidfds of the children started here, by process id.
std::map<pid_t, int>& Children() {
  static std::map<pid_t, int> children;
  return children;
}

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::u16string Utf16(const std::string& text) {
  // Web addresses after percent-encoding are ASCII.
  return std::u16string(text.begin(), text.end());
}

}  // namespace

// For example, the text a "b c"d "" gives three words: a, then b cd, then an empty one. Only the
// space character cuts; a tab is part of a word.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // Set by the quote itself, so that an empty pair of quotes still makes a word.
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  // A quote left open runs to the end of the text, and the word is kept.
  if (inWord) words.push_back(word);
  return words;
}

std::string percentEncode(std::string_view text) {
  std::string out;
  // Unsigned, so that a byte such as 0xC3 prints as %C3 and not as a sign-extended number.
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

bool launchApplication(std::string_view sender, std::string_view path, std::string_view arguments,
                       bool background, pid_t* processId) {
  (void)background;  // no window state to hand a new process here
  if (processId != nullptr) *processId = 0;
  // Arguments reach the program as C strings, which a NUL would cut short.
  if (path.empty() || arguments.size() > kMaxArgumentBytes || path.find('\0') != std::string_view::npos ||
      arguments.find('\0') != std::string_view::npos)
    return false;
  if (path.substr(0, 8) == "https://") {
    const std::string address = std::string(path) + "?sender=" + percentEncode(sender);
    return shell::ShellOpener::Open(Utf16(address));
  }
  const std::string program(path);
  std::vector<std::string> words = splitWords(arguments);
  // Holds pointers into program and words, so neither may change until posix_spawn has returned.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  const std::size_t slash = program.rfind('/');
  // /opt/x/tool gives /opt/x; a bare name or a program directly under the root gives /.
  const std::string folder = slash == std::string::npos || slash == 0 ? "/" : program.substr(0, slash);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  // Opened before the reaping thread starts: an unreaped child keeps its process id, so the pidfd
  // cannot refer to some other process.
  const int pidfd = PidFd(pid);
  {
    std::lock_guard<std::mutex> guard(gMutex);
    if (pidfd >= 0) Children()[pid] = pidfd;
  }
  // Reaped when it ends; its pidfd keeps telling that it ended.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  if (processId != nullptr) *processId = pid;
  return true;
}

bool isProcessAlive(pid_t processId) {
  if (processId <= 0) return false;
  {
    std::lock_guard<std::mutex> guard(gMutex);
    const auto it = Children().find(processId);
    if (it != Children().end()) {
      struct pollfd p {
        it->second, POLLIN, 0
      };
      return ::poll(&p, 1, 0) == 0;  // readable once the process ended
    }
  }
  const int pidfd = PidFd(processId);
  if (pidfd < 0) return false;
  struct pollfd p {
    pidfd, POLLIN, 0
  };
  const bool alive = ::poll(&p, 1, 0) == 0;
  ::close(pidfd);
  return alive;
}

}  // namespace ZqObjects::ProcessHelpers
