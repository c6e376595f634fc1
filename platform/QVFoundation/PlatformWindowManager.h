#pragma once

#include <cstddef>

namespace QV {

// The windows the media layer's output depends on. A player registers the
// window it draws into, so the media layer knows to keep its output there.
class PlatformWindowManager {
 public:
  static void AddDependency(void* window);
  // How often `window` was registered.
  static std::size_t DependencyCount(void* window);
  static void Reset();
};

// Asks a device operation in progress (a deck driven by an export to tape)
// to give up; cleared by the next operation that starts.
void SetDeviceControlAbortFlag(bool abort);
bool GetDeviceControlAbortFlag();

}  // namespace QV
