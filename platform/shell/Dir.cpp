/*
 * Works out the program's standard folders from environment variables, the base path functions and
 * the running executable, and wraps each as a UTF-16 Dir.
 */
#include "shell/Dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace yulcore::filesupport {

namespace {

// Unset and empty variables look the same to callers, so an empty one falls through to the next
// choice.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Home() {
  const std::string home = Environment("HOME");
  return home.empty() ? "/" : home;
}

Dir Of(const std::string& path) { return Dir(ToUTF16(path)); }

}  // namespace

Dir Dir::PrefDir() { return Of(base::PrefsDir()); }

Dir Dir::PackageDir() {
  std::error_code error;
  // Linux keeps a link to the running executable here; if it cannot be read, the current folder is
  // used.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return Of(error ? std::filesystem::current_path(error).string() : program.parent_path().string());
}

Dir Dir::UserDocsDir() {
  if (const std::string docs = Environment("KELVRA_DOCS_DIR"); !docs.empty()) return Of(docs);
  if (const std::string docs = Environment("XDG_DOCUMENTS_DIR"); !docs.empty()) return Of(docs);
  return Of(base::JoinPath(Home(), "Documents"));
}

Dir Dir::ResourcesDir() { return Of(base::ResourcesDir()); }

}  // namespace yulcore::filesupport
