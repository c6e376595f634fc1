#pragma once

#include <string>

namespace yulcore::filesupport {

// A folder of the program, as a full UTF-16 POSIX path. Every folder can be
// redirected by an environment variable, which tests always do; none is
// created here.
class Dir {
 public:
  explicit Dir(std::u16string fullPath) : fullPath_(std::move(fullPath)) {}
  const std::u16string& FullPath() const { return fullPath_; }

  // The user's preferences: KELVRA_PREFS_DIR, else $XDG_CONFIG_HOME/Kelvra,
  // else ~/.config/Kelvra.
  static Dir PrefDir();
  // The folder that holds the running program.
  static Dir PackageDir();
  // The user's documents: KELVRA_DOCS_DIR, else $XDG_DOCUMENTS_DIR, else
  // ~/Documents.
  static Dir UserDocsDir();
  // The program's resources (dictionaries and the like): KELVRA_DATA_DIR,
  // else the "resources" folder beside the program.
  static Dir ResourcesDir();

 private:
  std::u16string fullPath_;
};

namespace commondirs {
inline Dir PrefDir() { return Dir::PrefDir(); }
inline Dir PackageDir() { return Dir::PackageDir(); }
inline Dir UserDocsDir() { return Dir::UserDocsDir(); }
inline Dir ResourcesDir() { return Dir::ResourcesDir(); }
}  // namespace commondirs

}  // namespace yulcore::filesupport
