#pragma once

#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "messaging/core/SoString.h"
#include "testing/TempFiles.h"

namespace ZqObjects {
// Test failures show the text.
inline void PrintTo(const SoString& text, std::ostream* os) { *os << '"' << text.view() << '"'; }
}  // namespace ZqObjects

namespace messaging_test {

// A name of this test process alone: test cases run side by side and share
// the runtime folder.
inline std::string Unique(const std::string& name) { return name + "_" + std::to_string(::getpid()); }

// Settings and runtime folders of this process alone, for cases that make
// or break the user's values.
inline void OwnFolders() {
  const std::string root = kelvra::testkit::TempPath("home");
  ::setenv("KELVRA_PREFS_DIR", (root + "/prefs").c_str(), 1);
  ::setenv("KELVRA_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
}

}  // namespace messaging_test
