#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/os/Semaphore.h"
#include "framework/os/Thread.h"
#include "mediafiles/iconcache/IIconCache.h"
#include "mediafiles/iconcache/IconCacheIcon.h"

namespace qd::iconCache {

class IconCacheSurveyor;

// The thumbnail cache. The worker thread ("IconCacheWorker") takes the
// requests in order and asks the retrievers for pictures, one at a time; the
// surveyor ("IconCacheSurveyor") watches the files of finished icons. Locks,
// outermost first: surveyor, icon, queue; retrieval before icon; the map
// lock and the default-retriever lock are held only around what they guard.
class IconCache : public IIconCache, public qd::os::Thread::Runnable {
 public:
  IconCache();
  // Starts the two threads; false when they cannot run.
  bool Start();

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  com::HRESULT SetIconSize(std::uint32_t width, std::uint32_t height, float aspect) override;
  com::HRESULT GetIcon(const char16_t* path, IIconCacheIcon** icon) override;
  com::HRESULT AddRetriever(IIconCacheRetriever* retriever) override;
  com::HRESULT ClearPending() override;
  com::HRESULT GetProperties(property::IPropertySet** properties) override;
  com::HRESULT SetDefaultRetriever(IIconCacheRetriever* retriever) override;

  // Queues a request for `icon` (which the caller holds) with a new
  // reference, or with the caller's own when `adopt` is set; with a default
  // retriever an icon without a picture first gets its default picture on
  // the caller's thread.
  void Enqueue(IconCacheIcon* icon, std::int32_t kind, bool adopt = false);
  // The icon is going away: it leaves the map (unless a new one replaced it).
  void Forget(IconCacheIcon* icon);

  // The worker.
  int Run() override;

  // Nearest-neighbour scaling of 32-bit pixels, one ratio (source width over
  // destination width) for both axes.
  // (A negative source stride walks a bottom-up picture.)
  static void ScaleNearest(std::uint8_t* dst, std::size_t dstStride, std::uint32_t dstWidth,
                           std::uint32_t dstHeight, const std::uint8_t* src, std::ptrdiff_t srcStride,
                           std::uint32_t srcWidth, std::uint32_t srcHeight);

 private:
  ~IconCache();

  struct Request {
    IconCacheIcon* icon;  // one reference
    std::int32_t kind;
  };

  com::HRESULT RetrieveIcon(IconCacheIcon* icon, std::int32_t kind);
  com::HRESULT RetrieveWith(IIconCacheRetriever* retriever, IconCacheIcon* icon, std::int32_t kind);
  void PublishSize();

  std::atomic<std::int32_t> count_{1};
  std::vector<IIconCacheRetriever*> retrievers_;  // under the retrieval lock
  qd::os::CriticalSection defaultLock_;  // held for the pointer only, never while taking another lock
  IIconCacheRetriever* defaultRetriever_ = nullptr;

  qd::os::CriticalSection sizeLock_;
  std::uint32_t width_ = 80;
  std::uint32_t height_ = 60;
  float aspect_ = 1.3333334f;

  qd::os::CriticalSection mapLock_;
  std::map<std::u16string, IconCacheIcon*> icons_;

  qd::os::CriticalSection retrievalLock_;
  qd::os::CriticalSection queueLock_;
  qd::os::Semaphore requests_;
  std::deque<Request> queue_;

  property::IPropertySet* properties_;
  qd::os::Thread* worker_ = nullptr;
  std::atomic<std::uint32_t> workerId_{0};
  std::atomic<bool> stop_{false};
  // The last reference went on the worker thread: it deletes the cache when
  // its loop has ended.
  std::atomic<bool> deleteOnExit_{false};
  IconCacheSurveyor* surveyor_ = nullptr;
};

}  // namespace qd::iconCache
