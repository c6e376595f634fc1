/*
 * Works out the program's folders from environment variables and takes apart or joins paths that
 * may use either separator. The folder functions read the environment afresh on each call, so a
 * changed variable takes effect at the next one. The path functions work on the text alone and do
 * not look at the disk.
 */
#include "base/Paths.h"

#include <unistd.h>

#include <cstdlib>

namespace base {

namespace {

// An unset variable and an empty one both give an empty string, which the callers take as not set.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : "";
}

std::string Home() {
  std::string home = Env("HOME");
  return home.empty() ? "." : home;
}

std::string Folder(const char* override, const char* xdg, const char* fallback) {
  std::string dir = Env(override);
  // The override is used as it stands; only the other two choices get the program's own subfolder.
  if (!dir.empty()) return dir;
  dir = Env(xdg);
  if (!dir.empty()) return JoinPath(dir, "Kelvra");
  return JoinPath(JoinPath(Home(), fallback), "Kelvra");
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string PrefsDir() { return Folder("KELVRA_PREFS_DIR", "XDG_CONFIG_HOME", ".config"); }

std::string CacheDir() { return Folder("KELVRA_CACHE_DIR", "XDG_CACHE_HOME", ".cache"); }

namespace {

// `variable`, else the folder `name` beside the running program.
std::string BesideProgram(const char* variable, const char* name) {
  std::string dir = Env(variable);
  if (!dir.empty()) return dir;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return name;
  // readlink writes no terminating zero, so the view is bounded by the length it returned.
  return JoinPath(FolderOf(std::string_view(exe, static_cast<std::size_t>(n))), name);
}

}  // namespace

std::string PluginsDir() { return BesideProgram("KELVRA_PLUGINS_DIR", "plugins"); }

std::string ResourcesDir() { return BesideProgram("KELVRA_DATA_DIR", "resources"); }

std::string ToPosixPath(std::string_view stored) {
  if (stored.substr(0, 4) == "\\\\?\\" || stored.substr(0, 4) == "//?/") stored.remove_prefix(4);
  std::string out(stored);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::vector<std::string> SplitPath(std::string_view stored) {
  std::string path = ToPosixPath(stored);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    // For "a//b" the second pass finds end equal to start and adds nothing; after the last
    // component start becomes size + 1, which ends the loop.
    start = end + 1;
  }
  return parts;
}

std::string FileNameOf(std::string_view stored) {
  std::size_t i = stored.size();
  while (i > 0 && !IsSeparator(stored[i - 1])) --i;
  return std::string(stored.substr(i));
}

std::string FolderOf(std::string_view stored) {
  // For "/usr/lib" the first loop stops at 5 and the second drops the separator, giving "/usr";
  // for "/usr" i stays at 1, giving "/".
  std::size_t i = stored.size();
  while (i > 0 && !IsSeparator(stored[i - 1])) --i;
  while (i > 1 && IsSeparator(stored[i - 1])) --i;  // keep a lone root separator
  return std::string(stored.substr(0, i));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!IsSeparator(out.back())) out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace base
