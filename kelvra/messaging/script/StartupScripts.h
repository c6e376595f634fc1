#pragma once
// Start-up scripts: the script files of the sub-folders of
// "Vostrel/Startup Scripts MK9" in the user's data folder ("Library"
// first), each file name taken once, compiled together and run as one when
// the application's script environment starts. The same folder holds
// scripts named after applications, which "loadAppScript" runs.
#include <set>
#include <string>
#include <vector>

#include "Jaxtel/ZqScript.h"

namespace ZqObjects {

inline constexpr const char* kStartupFolder = "Vostrel/Startup Scripts MK9";
inline constexpr std::int64_t kStartupTimeLimitMs = 10000;

// Collects the script files ("jsx", "jsxbin") or the sub-folders of one
// folder, in name order; hidden entries (names beginning with ".") never.
class ScriptFileFilter {
 public:
  explicit ScriptFileFilter(bool foldersOnly) : foldersOnly_(foldersOnly) {}
  // 0, or the file layer's code when the folder cannot be listed.
  int iterate(const std::string& folder);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  bool foldersOnly_;
  std::vector<std::string> entries_;
};

using ScriptNames = std::set<std::string>;

int runStartupScripts(const std::string& ownSpecifier, ZqScript::Engine* engine,
                      const std::string* scriptFile, void* callback);
int compileStartupScripts(const std::string& ownSpecifier, ZqScript::ScriptContainer& container,
                          const std::string* scriptFile, void* callback);
int compileStartupFolder(int specialFolder, ZqScript::ScriptContainer& container, void* callback);
int compileStartupTree(const std::string& folder, ZqScript::ScriptContainer& container, ScriptNames& names,
                       void* callback);
int compileScriptFolder(const std::string& folder, ZqScript::ScriptContainer& container, ScriptNames& names,
                        void* callback);
int compileAppScript(const std::string& appName, ZqScript::ScriptContainer& container, void* callback);
int compileNamedScript(const std::string& folder, const std::string& name,
                       ZqScript::ScriptContainer& container, void* callback);

}  // namespace ZqObjects
