#include "testing/TempFiles.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("testkit")

namespace kelvra::testkit {

namespace {

// A folder and the process that made it. A forked child inherits both, and
// the clean-up at exit, but never removes its parent's folder.
struct OwnedFolder {
  std::mutex lock;
  std::string path;
  pid_t owner = 0;
};

// The program's shared folder when the build names none, and the folder of
// this process. Never destroyed, so that the clean-up at exit can still read
// them.
OwnedFolder& Shared() {
  static OwnedFolder* folder = new OwnedFolder;
  return *folder;
}
OwnedFolder& Folder() {
  static OwnedFolder* folder = new OwnedFolder;
  return *folder;
}

void Remove(OwnedFolder& folder) {
  if (folder.owner != ::getpid() || folder.path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder.path, ignored);
}

// Makes `folder` from `pattern` (ending in XXXXXX) for this process.
void Make(OwnedFolder& folder, const std::string& pattern) {
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const char* made = ::mkdtemp(buffer.data());
  if (made == nullptr) {
    YUL_LOG_ERROR("cannot make a temporary folder %s", pattern.c_str());
    std::abort();
  }
  folder.path = made;
  folder.owner = ::getpid();
}

}  // namespace

std::string SharedTempDir() {
  const char* dir = std::getenv("KELVRA_TEST_TMP");
  if (dir != nullptr && *dir != '\0') {
    // The build makes the folder when it is configured; a clean-up of the
    // test folders since then must not make every case that uses it fail.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
  }
  // Outside the build's test runs (a benchmark, a test program started by
  // hand) the program gets a folder of its own, so that nothing it makes
  // stays behind in /tmp.
  OwnedFolder& folder = Shared();
  std::lock_guard<std::mutex> hold(folder.lock);
  if (folder.path.empty()) {
    Make(folder, "/tmp/kelvra-XXXXXX");
    static const bool registered = std::atexit([] { Remove(Shared()); }) == 0;
    (void)registered;
  }
  return folder.path;
}

const std::string& TempDir() {
  OwnedFolder& folder = Folder();
  std::lock_guard<std::mutex> hold(folder.lock);
  // A forked child makes a folder of its own on first use.
  if (folder.owner != ::getpid()) {
    Make(folder, SharedTempDir() + "/case-XXXXXX");
    static const bool registered = std::atexit([] { Remove(Folder()); }) == 0;
    (void)registered;
  }
  return folder.path;
}

std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

std::string NewTempDir(const std::string& name) {
  OwnedFolder made;
  Make(made, TempPath(name + "-XXXXXX"));
  return made.path;
}

std::string SharedFile(const std::string& name, const std::function<bool(const std::string& path)>& make) {
  const std::string path = SharedTempDir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const std::string part = path + "." + std::to_string(::getpid()) + ".part";
  if (!make(part)) {
    std::remove(part.c_str());
    return "";
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return "";
  }
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kelvra::testkit
