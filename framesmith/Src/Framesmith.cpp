#include "framesmith/Inc/Framesmith.h"

#include <mutex>

#include "framesmith/Inc/CutlistFactory.h"

namespace QV::framesmith {
namespace {

std::mutex& InitLock() {
  static std::mutex lock;
  return lock;
}
std::int32_t sCount = 0;

}  // namespace

std::int32_t Initialize() {
  std::lock_guard<std::mutex> guard(InitLock());
  if (sCount == 0) InstallCutlistFactory();
  return ++sCount;
}

std::int32_t Shutdown() {
  std::lock_guard<std::mutex> guard(InitLock());
  if (sCount == 0) return 0;
  if (sCount == 1) RemoveCutlistFactory();
  return --sCount;
}

}  // namespace QV::framesmith
