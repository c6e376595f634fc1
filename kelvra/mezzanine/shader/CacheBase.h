#pragma once

#include "mezzanine/shader/HBaseEntry.h"

namespace qd::shader {

// A cache of pixel programs: 256 buckets of entries. Every cache of the
// process is in one list, so that a device going away reaches all shaders.
// The caches and their entries are used by the drawing thread only.
class CacheBase {
 public:
  CacheBase();
  // Unlinks the cache and destroys its entries.
  virtual ~CacheBase();
  CacheBase(const CacheBase&) = delete;
  CacheBase& operator=(const CacheBase&) = delete;

  HBaseEntry* buckets[256] = {};
  CacheBase* nextCache = nullptr;

  // Head of the list of all caches (a new cache goes to the head).
  static CacheBase* First();
};

// In every cache, the slot of `device` releases its shader and becomes free.
// Called before a device is reset or released.
void ReleaseDeviceShaders(d3d9::IDirect3DDevice9* device);

}  // namespace qd::shader
