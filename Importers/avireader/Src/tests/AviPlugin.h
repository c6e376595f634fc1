#pragma once

// The plug-in file as the host loads it, for the plug-in's tests: opens an
// AVI file to an instance of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ImporterFrame/testing/PluginFile.h"

namespace avitest {

class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  Plugin() : PluginFile(KELVRA_AVIREADER_PLUGIN) {}
  // The instance of `path`, `*result` the open's answer and its state word
  // 1 on success, -1 on failure.
  void* Open(const std::string& path, std::int32_t* result) {
    std::int32_t state = 0;
    void* instance = OpenFile(path, 0x41564956, 0, result, &state);  // 'AVIV'
    EXPECT_EQ(state, *result == 0 ? 1 : -1);
    return instance;
  }
  // The instance of a file that must open.
  void* Open(const std::string& path) {
    std::int32_t result = -1;
    void* instance = Open(path, &result);
    EXPECT_EQ(result, 0);
    return result == 0 ? instance : nullptr;
  }
};

}  // namespace avitest
