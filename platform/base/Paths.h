#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The folders the program uses. Each can be redirected by an environment
// variable, which tests always do:
// - preferences: KELVRA_PREFS_DIR, else $XDG_CONFIG_HOME/Kelvra, else ~/.config/Kelvra;
// - caches: KELVRA_CACHE_DIR, else $XDG_CACHE_HOME/Kelvra, else ~/.cache/Kelvra;
// - plug-ins: KELVRA_PLUGINS_DIR, else the "plugins" folder beside the program;
// - resources: KELVRA_DATA_DIR, else the "resources" folder beside the program.
// The folders are not created here.
std::string PrefsDir();
std::string CacheDir();
std::string PluginsDir();
std::string ResourcesDir();

// A path stored by the Windows design, as a POSIX path: the "\\?\" long-path
// prefix is dropped and both "\" and "/" separate components. A drive letter
// ("C:") is kept as the first component; drive rules apply only then.
std::string ToPosixPath(std::string_view stored);

// Components of a stored path, splitting at either separator; empty
// components are dropped.
std::vector<std::string> SplitPath(std::string_view stored);

// The last component and everything before it, with either separator.
std::string FileNameOf(std::string_view stored);
std::string FolderOf(std::string_view stored);

// Joins with "/" unless `folder` already ends with a separator.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace base
