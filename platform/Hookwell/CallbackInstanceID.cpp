/*
 * Hands out integer ids for host objects from one mutex-guarded map shared by the process, and
 * resolves them back to counted references. A removal erases the entry and raises a counter under
 * the lock, then tells the listener with the lock released. The counter is atomic, so callers can
 * check a kept answer against it without taking the lock.
 */
#include "Hookwell/CallbackInstanceID.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

namespace QV {

namespace {

struct IdMap {
  std::mutex lock;
  std::int32_t next = 1;
  std::map<std::int32_t, KWB::InterfaceRef<KWB::KWBUnknown>> objects;
};

std::atomic<std::uint64_t> gRemovals{0};
std::atomic<void (*)(std::int32_t)> gRemovalListener{nullptr};

IdMap& TheMap() {
  // Allocated once and never deleted, so the map can still be used while static objects are being
  // destroyed at exit.
  static IdMap* map = new IdMap();
  return *map;
}

}  // namespace

std::int32_t CreateUniqueCallbackInstanceID(const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  if (!object) return 0;
  IdMap& map = TheMap();
  std::lock_guard<std::mutex> hold(map.lock);
  if (map.next == INT32_MAX) return 0;  // every positive id was handed out once
  const std::int32_t id = map.next++;
  map.objects.emplace(id, object);
  return id;
}

KWB::InterfaceRef<KWB::KWBUnknown> GetRefFromCallbackInstanceID(std::int32_t id) {
  IdMap& map = TheMap();
  std::lock_guard<std::mutex> hold(map.lock);
  auto found = map.objects.find(id);
  return found != map.objects.end() ? found->second : KWB::InterfaceRef<KWB::KWBUnknown>();
}

bool RemoveIDFromInstanceIDMap(std::int32_t id) {
  // Declared outside the locked block so that the reference is let go after unlocking; an object
  // whose destructor used this map would deadlock otherwise.
  KWB::InterfaceRef<KWB::KWBUnknown> released;
  {
    IdMap& map = TheMap();
    std::lock_guard<std::mutex> hold(map.lock);
    auto found = map.objects.find(id);
    if (found == map.objects.end()) return false;
    released = std::move(found->second);
    map.objects.erase(found);
    gRemovals.fetch_add(1, std::memory_order_acq_rel);
  }
  if (auto* heard = gRemovalListener.load(std::memory_order_acquire)) heard(id);
  return true;
}

std::uint64_t CallbackInstanceIDRemovals() { return gRemovals.load(std::memory_order_acquire); }

void SetCallbackInstanceIDRemovalListener(void (*heard)(std::int32_t id)) {
  gRemovalListener.store(heard, std::memory_order_release);
}

}  // namespace QV
