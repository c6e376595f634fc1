/*
 * Links the caches through nextCache, joining at the head on construction and leaving on
 * destruction, so that ReleaseDeviceShaders can reach the entries of each living cache.
 */
#include "mezzanine/shader/CacheBase.h"

namespace qd::shader {
namespace {

// A function-local static is ready even for a cache constructed during static initialisation.
CacheBase*& Head() {
  static CacheBase* head = nullptr;
  return head;
}

}  // namespace

CacheBase::CacheBase() {
  nextCache = Head();
  Head() = this;
}

CacheBase::~CacheBase() {
  // Walks the links rather than the nodes, so unlinking the head needs no special case.
  for (CacheBase** p = &Head(); *p; p = &(*p)->nextCache)
    if (*p == this) {
      *p = nextCache;
      break;
    }
  for (HBaseEntry*& bucket : buckets) {
    while (bucket) {
      HBaseEntry* e = bucket;
      bucket = e->next;
      delete e;
    }
  }
}

CacheBase* CacheBase::First() { return Head(); }

void ReleaseDeviceShaders(d3d9::IDirect3DDevice9* device) {
  if (device == nullptr) return;
  for (CacheBase* c = CacheBase::First(); c; c = c->nextCache)
    for (HBaseEntry* bucket : c->buckets)
      for (HBaseEntry* e = bucket; e; e = e->next)
        for (HBaseEntry::DeviceSlot& slot : e->deviceSlots) {
          if (slot.device != device) continue;
          if (slot.shader) slot.shader->Release();
          slot = HBaseEntry::DeviceSlot{};
        }
}

}  // namespace qd::shader
