/*
 * Keeps a process-wide table of suites, keyed by name and version, together with a count of
 * starts, both guarded by one mutex. The host fills the table through RegisterSuite, and plug-ins
 * read it through the two free functions held in the constant basic suite. Registering and
 * acquiring work only while the count is above zero, so Initialize has to come first. The Shutdown
 * that brings the count to zero empties the table and then the memory cache. The active-sequence
 * hook shares the lock but does not depend on the count.
 */
#include "Sprigwell/SprigwellSupport.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace QV {

namespace {

struct Registry {
  std::mutex lock;
  int starts = 0;
  // Names are copied and compared by content, but tables are bare pointers: whoever registers one
  // keeps ownership and must keep it alive while it is registered.
  std::map<std::pair<std::string, std::int32_t>, const void*> suites;
  ActiveSequenceHook activeSequence;
};

// The registry is never deleted, so calls made during static destruction still find a live mutex
// and map.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

int32_t AcquireSuite(const char* name, std::int32_t version, const void** suite) {
  // Cleared ahead of the checks, so every failure leaves null instead of the caller's old pointer.
  if (suite != nullptr) *suite = nullptr;
  if (name == nullptr || suite == nullptr) return SprigwellSupport::kBadArgument;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.starts == 0) return SprigwellSupport::kNotRunning;
  auto found = registry.suites.find({name, version});
  if (found == registry.suites.end()) return SprigwellSupport::kUnknownSuite;
  *suite = found->second;
  return 0;
}

// Only reports whether the suite is registered. No use count is kept, so a suite that is still
// acquired does not delay UnregisterSuite or Shutdown.
int32_t ReleaseSuite(const char* name, std::int32_t version) {
  if (name == nullptr) return SprigwellSupport::kBadArgument;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.suites.count({name, version}) != 0 ? 0 : SprigwellSupport::kUnknownSuite;
}

const CvBasicSuite kBasicSuite{AcquireSuite, ReleaseSuite};

}  // namespace

void SprigwellSupport::Initialize() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  ++registry.starts;
}

void SprigwellSupport::Shutdown() {
  Registry& registry = TheRegistry();
  bool stopped = false;
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    // Stops an unmatched call from taking the count to -1, from which the next Initialize would
    // only reach 0.
    if (registry.starts == 0) return;
    if (--registry.starts == 0) {
      registry.suites.clear();
      stopped = true;
    }
  }
  // Runs after the registry lock is released, so clearing the cache never happens under it.
  if (stopped) MemoryResourceCache::Instance().Clear();
}

bool SprigwellSupport::IsRunning() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  return registry.starts > 0;
}

std::int32_t SprigwellSupport::RegisterSuite(const char* name, std::int32_t version, const void* table) {
  if (name == nullptr || table == nullptr) return kBadArgument;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.starts == 0) return kNotRunning;
  registry.suites[{name, version}] = table;
  return 0;
}

std::int32_t SprigwellSupport::UnregisterSuite(const char* name, std::int32_t version, const void* table) {
  if (name == nullptr || table == nullptr) return kBadArgument;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto found = registry.suites.find({name, version});
  // If A was registered and then replaced by B under the same key, a late call with A finds B here
  // and leaves it in place.
  if (found == registry.suites.end() || found->second != table) return kUnknownSuite;
  registry.suites.erase(found);
  return 0;
}

const CvBasicSuite* SprigwellSupport::GetBasicSuite() { return &kBasicSuite; }

KWB::InterfaceRef<MemoryResourceCache> SprigwellSupport::GetMemoryResourceCache() {
  if (!IsRunning()) return {};
  return KWB::InterfaceRef<MemoryResourceCache>(&MemoryResourceCache::Instance());
}

void GetActiveSequenceAndTime(KWB::InterfaceRef<KWB::KWBUnknown>* sequence, std::int64_t* time) {
  ActiveSequenceHook hook;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    // The hook is copied under the lock and called after it is released, so it may call back into
    // the registry without locking the non-recursive mutex twice.
    hook = registry.activeSequence;
  }
  if (hook) hook(sequence, time);
}

void SetActiveSequenceHook(ActiveSequenceHook hook) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.activeSequence = std::move(hook);
}

}  // namespace QV
