#pragma once

#include <cstdint>

#include "framework/os/Handle.h"

namespace qd::os {

// A counting semaphore that starts at 0. The maximum is taken with its top bit
// cleared; a maximum of 0 leaves a null handle, on which every wait fails.
class Semaphore : public Handle {
 public:
  explicit Semaphore(std::uint32_t maximum, const char* name = nullptr);

  // Adds `count`; fails (false) when that would pass the maximum.
  bool Release(std::int32_t count);
};

}  // namespace qd::os
