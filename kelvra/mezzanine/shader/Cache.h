#pragma once

#include "mezzanine/shader/CacheBase.h"

namespace qd::shader {

// A cache keyed by `Key`; an entry lives in the bucket of its key's low byte.
template <class Key>
class Cache : public CacheBase {
 public:
  class HEntry : public HBaseEntry {
   public:
    explicit HEntry(Key k) : key(k) {}
    Key key;
  };

  HEntry* Find(Key key) const {
    for (HBaseEntry* e = buckets[static_cast<unsigned char>(key)]; e; e = e->next)
      if (static_cast<HEntry*>(e)->key == key) return static_cast<HEntry*>(e);
    return nullptr;
  }

  // Puts the entry at the head of its bucket; the cache owns it.
  void Add(HEntry* entry) {
    HBaseEntry*& head = buckets[static_cast<unsigned char>(entry->key)];
    entry->next = head;
    head = entry;
  }

  // The program cache of the video windows' effects, built on first use and
  // destroyed at exit.
  static Cache& Programs() {
    static Cache cache;
    return cache;
  }
};

}  // namespace qd::shader
