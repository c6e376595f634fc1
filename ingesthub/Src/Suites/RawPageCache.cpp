/*
 * Holds raw frame pages by importer and numeric key, within one byte budget shared by all
 * importers. Importers are held by weak reference, so the cache does not keep them alive, and the
 * pages of one that is gone are dropped at the next Add or Find. Both calls trim under the lock
 * but gather dropped pages in a local vector that outlives it, so the cache lets go of them only
 * after unlocking.
 */
#include "RawPageCache.h"

namespace QV {

RawPageCache& RawPageCache::Instance() {
  // Never deleted, so the cache and its pages are not torn down during static destruction at exit.
  static RawPageCache* cache = new RawPageCache();
  return *cache;
}

RawPageCache::Owner* RawPageCache::FindLocked(const KWB::WeakReference& importer) {
  for (Owner& owner : owners_)
    if (owner.importer.SameObject(importer)) return &owner;
  return nullptr;
}

void RawPageCache::TrimLocked(std::vector<PageRef>& released) {
  for (auto owner = owners_.begin(); owner != owners_.end();) {
    if (!owner->importer.Expired()) {
      ++owner;
      continue;
    }
    for (auto& [key, page] : owner->pages) {
      cost_ -= page.page->GetCost();
      released.push_back(std::move(page.page));
    }
    owner = owners_.erase(owner);
  }
  // Eviction goes by time of adding, since Find leaves added as it is; storing a key again makes
  // its page the newest. A new page larger than the whole budget is evicted too, after all older
  // ones.
  while (cost_ > kBudgetBytes) {
    Owner* oldestOwner = nullptr;
    std::map<std::uint32_t, Page>::iterator oldest;
    for (Owner& owner : owners_)
      for (auto page = owner.pages.begin(); page != owner.pages.end(); ++page)
        if (oldestOwner == nullptr || page->second.added < oldest->second.added) {
          oldestOwner = &owner;
          oldest = page;
        }
    if (oldestOwner == nullptr) break;
    cost_ -= oldest->second.page->GetCost();
    released.push_back(std::move(oldest->second.page));
    oldestOwner->pages.erase(oldest);
  }
}

bool RawPageCache::Add(KWB::KWBUnknown& importer, std::uint32_t key, const PageRef& page) {
  KWB::WeakReference weak = KWB::GetWeakReferenceOf(&importer);
  if (weak.Expired() || !page) return false;
  std::vector<PageRef> released;
  {
    std::lock_guard hold(lock_);
    Owner* owner = FindLocked(weak);
    if (owner == nullptr) {
      owners_.push_back(Owner{weak, {}});
      owner = &owners_.back();
    }
    Page& slot = owner->pages[key];
    if (slot.page) {
      cost_ -= slot.page->GetCost();
      released.push_back(std::move(slot.page));
    }
    slot.page = page;
    slot.added = ++counter_;
    cost_ += page->GetCost();
    // Trimming can erase pages and owners, so slot and owner must not be used after this call.
    TrimLocked(released);
  }
  return true;
}

RawPageCache::PageRef RawPageCache::Find(KWB::KWBUnknown& importer, std::uint32_t key) {
  KWB::WeakReference weak = KWB::GetWeakReferenceOf(&importer);
  std::vector<PageRef> released;
  std::lock_guard hold(lock_);
  TrimLocked(released);
  Owner* owner = FindLocked(weak);
  if (owner == nullptr) return {};
  auto found = owner->pages.find(key);
  return found != owner->pages.end() ? found->second.page : PageRef();
}

std::int64_t RawPageCache::CostForTests() {
  std::lock_guard hold(lock_);
  return cost_;
}

}  // namespace QV
