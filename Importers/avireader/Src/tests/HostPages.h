/*
 * Keeps pages in static maps, so one set of pages and counts serves the whole test process until
 * Clear empties it. Add asks a pix for its frame-memory interface and stores that; Get builds a
 * new pix around the stored interface. One mutex guards the maps and counters, so threads may call
 * the methods at the same time, and a test that checks counts starts from Clear.
 */
#pragma once

// The host's raw-page cache for the plug-in's tests: pages kept as the host
// keeps them (the buffer's memory held, not copied) under (instance, key),
// every call counted.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "ImporterHostSuites.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/CPix.h"
#include "Pictline/VideoFrameMemoryAccess.h"

namespace avitest {

struct HostPages {
  static inline std::mutex lock;
  static inline std::map<std::pair<std::int32_t, std::uint32_t>,
                         KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>>
      pages;
  static inline std::map<std::pair<std::int32_t, std::uint32_t>, int> added;
  static inline int hits = 0, misses = 0;

  static std::int32_t Add(std::int32_t instance, CvCPixHandle pix, std::uint32_t key) {
    KWB::InterfaceRef<KWB::KWBUnknown> mapping = PQ::GetCPixHandFrameMapping(reinterpret_cast<CPixHand>(pix));
    void* face = nullptr;
    // Returning before the lock leaves both maps as they were when the pix has no usable mapping.
    if (!mapping || mapping->QueryInterface(PQ::kIID_IVideoFrameMemoryAccess, &face) != 0 || face == nullptr)
      return static_cast<std::int32_t>(0x80000001u);
    std::lock_guard hold(lock);
    // A second Add under the same key replaces the stored page, while its count in added rises to
    // 2.
    pages[{instance, key}] = KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>::Adopt(
        static_cast<PQ::IVideoFrameMemoryAccess*>(face));
    ++added[{instance, key}];
    return 0;
  }
  static std::int32_t Get(std::int32_t instance, std::uint32_t key, CvCPixHandle* out) {
    *out = nullptr;
    std::lock_guard hold(lock);
    auto it = pages.find({instance, key});
    if (it == pages.end()) {
      ++misses;
      return static_cast<std::int32_t>(0x80000000u);
    }
    ++hits;
    *out = reinterpret_cast<CvCPixHandle>(PQ::NewCPixFromVideoMemoryAccess(it->second));
    return 0;
  }
  static int Added(std::int32_t instance, std::uint32_t key) {
    std::lock_guard hold(lock);
    auto it = added.find({instance, key});
    return it == added.end() ? 0 : it->second;
  }
  static void Clear() {
    std::lock_guard hold(lock);
    pages.clear();
    added.clear();
    hits = misses = 0;
  }
};

}  // namespace avitest
