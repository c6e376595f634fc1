/*
 * Keeps a mutex-guarded count of the foundation's users.
 */
#include "KWBFoundation/Foundation.h"

#include <mutex>

namespace KWB {

namespace {

std::mutex countLock;
std::int32_t startCount = 0;

}  // namespace

std::int32_t Foundation::Initialize() {
  std::lock_guard hold(countLock);
  ++startCount;
  return 0;
}

std::int32_t Foundation::Terminate() {
  std::lock_guard hold(countLock);
  // Without this check a surplus Terminate would make the count -1, and the next Initialize would
  // only reach 0.
  if (startCount > 0) --startCount;
  return 0;
}

bool Foundation::IsInitialized() {
  std::lock_guard hold(countLock);
  return startCount > 0;
}

}  // namespace KWB
