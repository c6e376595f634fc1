#pragma once

#include <cstdint>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The library's start and stop. Each library that uses the foundation calls
// Initialize when it starts and Terminate when it stops; the calls are
// counted, so the foundation stays up until the last user has stopped.
class KWB_API Foundation {
 public:
  // Adds a user; 0.
  static std::int32_t Initialize();
  // Takes one user off; a Terminate without a matching Initialize is
  // ignored. 0.
  static std::int32_t Terminate();
  // True between the first Initialize and the last Terminate.
  static bool IsInitialized();
};

}  // namespace KWB
