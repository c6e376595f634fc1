/*
 * Finds script files on disk, compiles them into one container and, for runStartupScripts,
 * executes that container under a time limit. The script classes are set up before anything is
 * compiled. Control then goes either to a single given file or down from the special folder to its
 * sub-folders and their files, with one set of file names shared along the way. Codes are 0 for
 * success, and the first other code ends the folder walk.
 */
#include "messaging/script/StartupScripts.h"

#include <algorithm>
#include <filesystem>

#include "messaging/script/TellwynFactory.h"

namespace ZqObjects {

namespace fs = std::filesystem;

namespace {
constexpr int kNoFolder = 2;

// The error_code form is used so that a path which cannot be examined counts as no directory
// instead of throwing.
bool IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}
}  // namespace

int ScriptFileFilter::iterate(const std::string& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return kNoFolder;
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // An entry whose kind cannot be read is left out, and the listing still succeeds.
    std::error_code kindError;
    if (foldersOnly_) {
      if (entry.is_directory(kindError)) found.push_back(entry.path().string());
      continue;
    }
    if (!entry.is_regular_file(kindError)) continue;
    const std::string extension = entry.path().extension().string();
    if (extension == ".jsx" || extension == ".jsxbin") found.push_back(entry.path().string());
  }
  // A directory iterator promises no order, so sorting is what makes the run order repeatable.
  // Each call sorts its own finds and appends them to those of earlier calls.
  std::sort(found.begin(), found.end());
  entries_.insert(entries_.end(), found.begin(), found.end());
  return 0;
}

int runStartupScripts(const std::string& ownSpecifier, ZqScript::Engine* engine,
                      const std::string* scriptFile, void* callback) {
  ZqScript::ScriptContainer container(true);
  // The compile code is not looked at here: with an engine, whatever the container holds is
  // executed. Without an engine the scripts are only compiled.
  compileStartupScripts(ownSpecifier, container, scriptFile, callback);
  if (engine == nullptr) return 0;
  return container.execute(*engine, kStartupTimeLimitMs);
}

int compileStartupScripts(const std::string& ownSpecifier, ZqScript::ScriptContainer& container,
                          const std::string* scriptFile, void* callback) {
  initializeScriptClasses(ownSpecifier, false);
  if (scriptFile != nullptr) {
    // A missing file is no error; the container just stays as it was.
    if (!Exists(*scriptFile)) return 0;
    return container.compile(*scriptFile, false, callback);
  }
  return compileStartupFolder(11, container, callback);
}

int compileStartupFolder(int specialFolder, ZqScript::ScriptContainer& container, void* callback) {
  std::string folder;
  if (const int code = ZqCore::FileUtils::getSpecialDir(specialFolder, folder); code != 0) return code;
  ScriptNames names;
  return compileStartupTree(folder + "/" + kStartupFolder, container, names, callback);
}

int compileStartupTree(const std::string& folder, ZqScript::ScriptContainer& container, ScriptNames& names,
                       void* callback) {
  if (const int code = compileScriptFolder(folder + "/Library", container, names, callback); code != 0)
    return code;
  ScriptFileFilter folders(true);
  if (const int code = folders.iterate(folder); code != 0) return code;
  for (const std::string& sub : folders.entries()) {
    if (fs::path(sub).filename() == "Library") continue;
    if (const int code = compileScriptFolder(sub, container, names, callback); code != 0) return code;
  }
  return 0;
}

int compileScriptFolder(const std::string& folder, ZqScript::ScriptContainer& container, ScriptNames& names,
                        void* callback) {
  if (!IsDirectory(folder)) return 0;
  ScriptFileFilter files(false);
  int result = files.iterate(folder);
  for (const std::string& file : files.entries()) {
    if (result != 0) break;
    const std::string name = fs::path(file).filename().string();
    // The name alone is compared, with extension and exact case, so a.jsx and a.jsxbin both get
    // compiled.
    if (names.insert(name).second) result = container.compile(file, false, callback);
  }
  return result;
}

int compileAppScript(const std::string& appName, ZqScript::ScriptContainer& container, void* callback) {
  std::string folder;
  if (const int code = ZqCore::FileUtils::getSpecialDir(11, folder); code != 0) return code;
  folder += "/";
  folder += kStartupFolder;
  if (!IsDirectory(folder)) return 0;
  return compileNamedScript(folder, appName, container, callback);
}

int compileNamedScript(const std::string& folder, const std::string& name,
                       ZqScript::ScriptContainer& container, void* callback) {
  // The .jsx file is preferred and .jsxbin is tried only in its absence. When neither exists the
  // result is 0, the same as after a successful compile.
  std::string candidate = fs::absolute(folder).string() + "/" + name + ".jsx";
  if (!Exists(candidate)) candidate = fs::absolute(folder).string() + "/" + name + ".jsxbin";
  if (!Exists(candidate)) return 0;
  return container.compile(candidate, false, callback);
}

}  // namespace ZqObjects
