#pragma once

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
