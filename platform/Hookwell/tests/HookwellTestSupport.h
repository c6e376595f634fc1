#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Hookwell/Hookwell.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace hookwell_test {

inline std::string HarnessPath(const std::string& name) {
  return std::string(KELVRA_HARNESS_DIR) + "/" + name + ".cvm";
}

// A copy of a harness plug-in at `path`, as a new file: a file that is
// mapped already (plug-in code stays mapped) must never be written over.
inline std::string FreshCopy(const std::string& harness, const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::copy_file(HarnessPath(harness), path);
  return path;
}

// A name for a file of the running test case alone.
inline std::string CaseFile(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return kelvra::testkit::TempPath(std::string(info->test_suite_name()) + "-" + info->name() + "-" + name);
}

// Whether `path` is mapped into this process.
inline bool IsMapped(const std::string& path) {
  return kelvra::testkit::ReadFile("/proc/self/maps").find(path) != std::string::npos;
}

// A plug-ins folder of the test's own (KELVRA_PLUGINS_DIR) and an empty
// plug-in cache.
class PluginsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ =
        kelvra::testkit::TempPath(std::string("plugins-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("KELVRA_PLUGINS_DIR", folder_.c_str(), 1);
    // Cases run side by side: each has a hive of its own.
    const std::string prefs = folder_ + "-prefs";
    std::filesystem::create_directories(prefs);
    setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
    registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  }
  void TearDown() override { QV::Hookwell::Shutdown(); }

  // Copies a harness plug-in to `relative` in the folder; its full path.
  std::string Install(const std::string& harness, const std::string& relative) {
    const std::filesystem::path target = std::filesystem::path(folder_) / relative;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(HarnessPath(harness), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target.string();
  }

  std::string folder_;
};

}  // namespace hookwell_test
