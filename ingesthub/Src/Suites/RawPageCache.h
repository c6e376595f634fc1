#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/WeakReference.h"
#include "Pictline/VideoFrameMemoryAccess.h"

namespace QV {

// The raw pages plug-ins keep beside their frames (decoder state, a frame
// before it is unpacked), per importer object and 32-bit key. An importer's
// pages go when the importer does (at the next call after it), and the
// oldest pages of all go when the pages together cost more than the budget.
// Any thread may call.
class INGESTHUB_API RawPageCache {
 public:
  using PageRef = KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>;
  static constexpr std::int64_t kBudgetBytes = 256ll << 20;

  static RawPageCache& Instance();

  // Keeps `page` under `key` for the importer (a later page replaces it);
  // false when the importer hands out no weak references.
  bool Add(KWB::KWBUnknown& importer, std::uint32_t key, const PageRef& page);
  // The page under `key`, or empty.
  PageRef Find(KWB::KWBUnknown& importer, std::uint32_t key);
  std::int64_t CostForTests();

 private:
  struct Page {
    PageRef page;
    std::uint64_t added = 0;
  };
  struct Owner {
    KWB::WeakReference importer;
    std::map<std::uint32_t, Page> pages;
  };

  // Drops the pages of importers that are gone and, oldest first, what is
  // over the budget; the pages move to `released`, let go outside the lock.
  void TrimLocked(std::vector<PageRef>& released);
  Owner* FindLocked(const KWB::WeakReference& importer);

  std::mutex lock_;
  std::vector<Owner> owners_;
  std::int64_t cost_ = 0;
  std::uint64_t counter_ = 0;
};

}  // namespace QV
