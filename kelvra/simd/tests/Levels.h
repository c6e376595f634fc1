#pragma once

// The processor levels this machine can run, and a scope that installs one
// and puts level 0 back afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "framework/os/ProcessorFeatures.h"
#include "simd/Primitives.h"

namespace simd::testing {

inline std::vector<int> Levels() {
  std::vector<int> levels = {0};
  if (qd::CpuFeatures::sse2) levels.push_back(2);
  if (qd::CpuFeatures::sse3) levels.push_back(3);
  return levels;
}

class LevelGuard {
 public:
  explicit LevelGuard(int level) { EXPECT_TRUE(FillDispatchTable(level)); }
  ~LevelGuard() { FillDispatchTable(0); }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;
};

}  // namespace simd::testing
