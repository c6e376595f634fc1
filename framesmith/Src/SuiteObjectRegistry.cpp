/*
 * Keeps objects alive under integer handles and controls how long the registry itself lives.
 * Register stores a reference, Lookup copies it out and Dispose drops it, all under one mutex.
 * SuiteRegistrySlot guards the registry pointer with a mutex of its own, so callers work on the
 * copy that Acquire returns.
 */
#include "framesmith/Src/SuiteObjectRegistry.h"

#include <limits>

namespace QV {

std::int32_t SuiteObjectRegistry::Register(const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  if (!object) return 0;
  std::lock_guard lock(mutex_);
  // Every positive handle in use cannot happen (each holds an object), but a
  // bounded walk says so rather than spinning.
  for (std::int64_t tries = 0; tries < std::numeric_limits<std::int32_t>::max(); ++tries) {
    // Counts up and wraps before the addition could overflow: 7 leads to 8, while 2147483647 or a
    // negative start leads to 1. The test below then skips handles still in use.
    lastHandle_ =
        lastHandle_ >= std::numeric_limits<std::int32_t>::max() || lastHandle_ < 0 ? 1 : lastHandle_ + 1;
    if (objects_.count(lastHandle_) == 0) {
      objects_.emplace(lastHandle_, object);
      return lastHandle_;
    }
  }
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> SuiteObjectRegistry::Lookup(std::int32_t handle) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle);
  return found == objects_.end() ? KWB::InterfaceRef<KWB::KWBUnknown>() : found->second;
}

bool SuiteObjectRegistry::Dispose(std::int32_t handle) {
  KWB::InterfaceRef<KWB::KWBUnknown> removed;
  {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end()) return false;
    removed = std::move(found->second);
    objects_.erase(found);
  }
  // The object goes outside the lock: its destructor may call back.
  return true;
}

std::size_t SuiteObjectRegistry::Size() {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

void SuiteRegistrySlot::Start() {
  std::lock_guard lock(mutex_);
  if (!registry_) registry_ = std::make_shared<SuiteObjectRegistry>();
}

void SuiteRegistrySlot::End() {
  // Declared outside the block so that, if this is the last holder, the registry and its objects
  // are destroyed after the mutex is released.
  std::shared_ptr<SuiteObjectRegistry> ending;
  {
    std::lock_guard lock(mutex_);
    ending = std::move(registry_);
  }
}

std::shared_ptr<SuiteObjectRegistry> SuiteRegistrySlot::Acquire() {
  std::lock_guard lock(mutex_);
  return registry_;
}

}  // namespace QV
