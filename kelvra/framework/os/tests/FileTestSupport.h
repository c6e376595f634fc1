#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/os/File.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace qd::os::testing {

using kelvra::testkit::Quote;
using kelvra::testkit::ReadFile;
using kelvra::testkit::TempPath;

inline std::u16string Wide(const std::string& s) { return yulcore::ToUTF16(s); }

inline void WriteFile(const std::string& path, const std::string& bytes) {
  kelvra::testkit::WriteFile(path, bytes);
}

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& command) { return kelvra::testkit::RunCommand(command); }

// Runs a shell command and returns what it printed on standard output.
inline std::string Capture(const std::string& command) {
  return kelvra::testkit::RunTool(command + " 2>/dev/null");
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
  File* release() {
    File* f = file_;
    file_ = nullptr;
    return f;
  }

 private:
  File* file_;
};

}  // namespace qd::os::testing
