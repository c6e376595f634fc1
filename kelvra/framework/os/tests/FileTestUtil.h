/*
 * Helpers for file tests: they build temporary paths, read and write whole files as raw bytes, and
 * run shell commands for their exit state or their output. FileRef ties a File reference to a
 * scope, so a test that returns early still gives it back. Commands reach the shell as plain text,
 * so a path goes through Quote before it is joined into one.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/os/File.h"
#include "yulcore/Utf16.h"

namespace qd::os::testing {

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("KELVRA_TEST_TMP");
  return std::string(dir != nullptr ? dir : "/tmp") + "/" + name;
}

inline std::u16string Wide(const std::string& s) { return yulcore::ToUTF16(s); }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Nothing is escaped, so the path must not contain a single quote itself.
inline std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& command) {
  // The parentheses make the redirection cover a whole chain such as "cd x && gzip a", not just
  // its last command.
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns what it printed on standard output.
inline std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Holds the caller's reference to a file.
class FileRef {
 public:
  explicit FileRef(File* file) : file_(file) {}
  ~FileRef() {
    if (file_ != nullptr) file_->Release();
  }
  FileRef(const FileRef&) = delete;
  FileRef& operator=(const FileRef&) = delete;
  File* operator->() const { return file_; }
  File* get() const { return file_; }
  // The caller takes over the reference; the destructor then finds null and releases nothing.
  File* release() {
    File* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  File* file_;
};

}  // namespace qd::os::testing
