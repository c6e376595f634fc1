/*
 * Answers registry queries and changes straight from the hive files, with no parsed copy kept
 * between calls. Queries go through Read, which parses the whole file anew and hands its problems
 * to Report. Changes go through Modify, which lets a callback edit the parsed hive under the lock
 * and writes the result out with WriteAll; the callback's answer decides whether anything is
 * written at all. The reporter and write hooks are process-wide and share one mutex.
 */
#include "registry/Store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "base/Paths.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("registry")

namespace registry {

namespace {

// Guards both slots below and the set of problems already reported. As statics inside functions
// they are built on first use, so a hook can be set even during static initialisation.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
Store::Reporter& ReporterSlot() {
  static Store::Reporter reporter;
  return reporter;
}
Store::WriteFunction& WriteSlot() {
  static Store::WriteFunction write;
  return write;
}

std::string_view RootName(Hive hive) {
  switch (hive) {
    case Hive::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "";
}

void Report(const std::string& file, int line, const std::string& message) {
  // The reporter is copied under the mutex and called after its release: std::mutex is not
  // recursive, so a reporter that called SetReporter would otherwise deadlock.
  Store::Reporter reporter;
  {
    std::lock_guard hold(HookMutex());
    reporter = ReporterSlot();
    // Only the default output drops repeats; an installed reporter hears of the same problem on
    // each Read.
    if (!reporter) {
      static std::set<std::string> reported;
      if (!reported.insert(file + ":" + std::to_string(line) + ":" + message).second) return;
    }
  }
  if (reporter) {
    reporter(file, line, message);
  } else {
    YUL_LOG_WARNING("%s:%d: %s; the line is skipped", file.c_str(), line, message.c_str());
  }
}

std::optional<std::string> ReadWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  Store::WriteFunction write;
  {
    std::lock_guard hold(HookMutex());
    write = WriteSlot();
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write ? write(fd, text.data() + done, text.size() - done)
                                : ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that takes no bytes need not set errno, so one is supplied here for ErrorOf to
      // turn into kDiskFull.
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::int32_t ErrorOf(int error) { return error == ENOSPC || error == EDQUOT ? kDiskFull : kWriteFault; }

// Holds the exclusive lock of a hive for the lifetime of a scope.
class HiveLock {
 public:
  // flock belongs to the open file description, and each HiveLock opens its own, so two threads of
  // one process exclude each other just as two processes do. A signal during the wait only
  // restarts it.
  explicit HiveLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);  // closing gives the lock back
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string Store::HiveFilePath(Hive hive) {
  if (hive != Hive::kCurrentUser) {
    const char* file =
        std::getenv(hive == Hive::kLocalMachine ? "KELVRA_MACHINE_REGISTRY" : "KELVRA_CLASSES_REGISTRY");
    return file != nullptr ? file : "";
  }
  return base::JoinPath(base::JoinPath(base::PrefsDir(), "registry"), "HKEY_CURRENT_USER.reg");
}

void Store::SetReporter(Reporter reporter) {
  std::lock_guard hold(HookMutex());
  ReporterSlot() = std::move(reporter);
}

void Store::SetWriteFunction(WriteFunction write) {
  std::lock_guard hold(HookMutex());
  WriteSlot() = std::move(write);
}

HiveFile Store::Read(Hive hive) {
  const std::string path = HiveFilePath(hive);
  if (path.empty()) return {};
  const auto text = ReadWhole(path);
  if (!text) return {};
  std::vector<HiveFile::Problem> problems;
  HiveFile file = HiveFile::Parse(*text, RootName(hive), &problems);
  for (const auto& p : problems) Report(path, p.line, p.message);
  return file;
}

// Runs `change` on a freshly parsed hive and replaces the file if it answers true. `change` must
// not modify the same hive through Store: the inner call would wait for a lock that this one holds
// until it returns.
std::int32_t Store::Modify(Hive hive, const std::function<bool(HiveFile&)>& change) {
  if (hive != Hive::kCurrentUser) return kAccessDenied;
  namespace fs = std::filesystem;
  const std::string path = HiveFilePath(hive);
  const fs::path folder = fs::path(path).parent_path();
  std::error_code error;
  fs::create_directories(folder, error);
  HiveLock lock(path + ".lock");
  if (!lock.Held()) return ErrorOf(errno);

  // Temporary files left by a writer that died: nobody else writes while
  // the lock is held, so every one of them is stale.
  const std::string stem = fs::path(path).filename().string() + ".tmp.";
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string().starts_with(stem)) fs::remove(entry.path(), error);

  // Read only after taking the lock, so the change builds on the last writer's result. No problem
  // list is passed, so a change reports nothing about unreadable lines.
  HiveFile file;
  if (const auto text = ReadWhole(path)) file = HiveFile::Parse(*text, RootName(hive), nullptr);
  if (!change(file)) return kSuccess;
  const std::string text = file.Serialize(RootName(hive));

  static std::atomic<unsigned> counter{0};
  const std::string temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorOf(errno);
  // fsync comes before the rename: otherwise the new name could reach the disk ahead of the
  // contents, and a crash could leave a truncated hive.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Kept now because the close and unlink below may overwrite errno, and the result code must tell
  // of the first failure.
  int saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return ErrorOf(saved);
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return kSuccess;
}

std::optional<Value> Store::Query(Hive hive, std::u16string_view key, std::u16string_view name) {
  const HiveFile file = Read(hive);
  if (const Value* value = file.Find(key, name)) return *value;
  return std::nullopt;
}

bool Store::KeyExists(Hive hive, std::u16string_view key) {
  const HiveFile file = Read(hive);
  // The second test counts a key that has no entry of its own but has keys below it.
  return file.FindKey(key) != nullptr || !file.SubKeys(key).empty();
}

std::vector<std::u16string> Store::ValueNames(Hive hive, std::u16string_view key) {
  const HiveFile file = Read(hive);
  std::vector<std::u16string> names;
  if (const HiveFile::Key* found = file.FindKey(key))
    for (const auto& e : found->entries)
      if (!e.raw) names.push_back(e.name);
  return names;
}

std::vector<std::u16string> Store::SubKeys(Hive hive, std::u16string_view key) {
  return Read(hive).SubKeys(key);
}

std::int32_t Store::Set(Hive hive, std::u16string_view key, std::u16string_view name, const Value& value) {
  return Modify(hive, [&](HiveFile& file) {
    // Setting what is already there skips the rewrite and still gives kSuccess. Type and bytes
    // both count, so a Dword 1 does replace a Qword 1.
    if (const Value* old = file.Find(key, name); old != nullptr && *old == value) return false;
    file.Set(key, name, value);
    return true;
  });
}

std::int32_t Store::CreateKey(Hive hive, std::u16string_view key) {
  return Modify(hive, [&](HiveFile& file) {
    if (file.FindKey(key) != nullptr) return false;
    file.CreateKey(key);
    return true;
  });
}

std::int32_t Store::DeleteValue(Hive hive, std::u16string_view key, std::u16string_view name) {
  if (hive != Hive::kCurrentUser) return kAccessDenied;
  bool found = false;
  // The assignment serves twice: it tells Modify whether to write, and it lets the next line tell
  // a missing value from a change made, since Modify returns kSuccess for both.
  const std::int32_t r = Modify(hive, [&](HiveFile& file) { return found = file.Erase(key, name); });
  return r != kSuccess ? r : found ? kSuccess : kNotFound;
}

std::int32_t Store::DeleteKey(Hive hive, std::u16string_view key) {
  if (hive != Hive::kCurrentUser) return kAccessDenied;
  bool found = false;
  const std::int32_t r = Modify(hive, [&](HiveFile& file) { return found = file.EraseKey(key); });
  return r != kSuccess ? r : found ? kSuccess : kNotFound;
}

}  // namespace registry
