#pragma once

#include <cstdlib>
#include <string>

#include "testing/TempFiles.h"

namespace kelvra::ui {

// Where a test's screenshot goes: the folder named by
// KELVRA_KEEP_SCREENSHOTS, to be looked at, else the test's own temporary
// folder.
inline std::string ShotPath(const std::string& name) {
  const char* keep = std::getenv("KELVRA_KEEP_SCREENSHOTS");
  return keep != nullptr && *keep != 0 ? std::string(keep) + "/" + name : testkit::TempPath(name);
}

}  // namespace kelvra::ui
