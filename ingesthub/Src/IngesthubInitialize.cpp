#include "IngesthubInitialize.h"

#include "KWBFoundation/CriticalSection.h"
#include "Sprigwell/SprigwellSupport.h"

namespace ingesthub {
namespace {

KWB::CriticalSection& StartLock() {
  static KWB::CriticalSection lock;
  return lock;
}

// Read and changed only under the start lock.
std::int32_t startCount = 0;

}  // namespace

std::int32_t Initialize() {
  // Counted by the registry itself; it runs before this library's lock.
  QV::SprigwellSupport::Initialize();
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Initialize");
  ++startCount;
  return 0;
}

void Shutdown() {
  {
    KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::Shutdown");
    if (startCount == 0) return;
    --startCount;
  }
  QV::SprigwellSupport::Shutdown();
}

std::int32_t StartCount() {
  KWB::CriticalSection::Lock hold(StartLock(), "ingesthub::StartCount");
  return startCount;
}

}  // namespace ingesthub

namespace QV {
bool GetLoadImportersInSeparateProcess() { return false; }
}  // namespace QV
