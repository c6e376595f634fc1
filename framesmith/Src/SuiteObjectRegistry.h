#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace QV {

// The objects a suite hands plug-ins as integer handles. A handle is never 0
// and never one that is still registered; after the largest the count starts
// again at 1.
class SuiteObjectRegistry {
 public:
  // `lastHandle`: the handle issued before the first (tests start near the
  // top).
  explicit SuiteObjectRegistry(std::int32_t lastHandle = 0) : lastHandle_(lastHandle) {}

  // A new handle for `object` (with a reference); 0 for an empty object.
  std::int32_t Register(const KWB::InterfaceRef<KWB::KWBUnknown>& object);
  // The object, or empty.
  KWB::InterfaceRef<KWB::KWBUnknown> Lookup(std::int32_t handle);
  // Whether the handle was registered; its reference goes.
  bool Dispose(std::int32_t handle);
  std::size_t Size();

 private:
  std::mutex mutex_;
  std::map<std::int32_t, KWB::InterfaceRef<KWB::KWBUnknown>> objects_;
  std::int32_t lastHandle_;
};

// One registry's life between a suite's registration and the last stop of
// the library. Calls hold the registry by shared reference, so a plug-in
// thread inside a call when the suite ends keeps what it is using; calls
// that begin after the end find none.
class SuiteRegistrySlot {
 public:
  // A new registry unless one is there.
  void Start();
  // The registry goes once its last holder lets it go.
  void End();
  // The current registry; null before the start and after the end.
  std::shared_ptr<SuiteObjectRegistry> Acquire();

 private:
  std::mutex mutex_;
  std::shared_ptr<SuiteObjectRegistry> registry_;
};

}  // namespace QV
