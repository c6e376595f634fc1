/*
 * Hands out one shared icon per media path and has its picture made on a worker thread. GetIcon
 * finds or makes the icon, Enqueue puts a request in the queue and counts it in a semaphore, and
 * Run takes requests in order and passes them to RetrieveIcon. That tries the retrievers until
 * RetrieveWith succeeds, which converts and scales the picture and stores it in the icon. A queued
 * request owns a reference to its icon, while the path map holds plain pointers that icons remove
 * through Forget.
 */
#include "mediafiles/iconcache/IconCache.h"

#include <cmath>
#include <cstring>
#include <new>

#include "framework/os/Sleep.h"
#include "framework/property/Atom.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/iconcache/IconCacheSurveyor.h"
#include "picture/PixelFormat.h"

namespace qd::iconCache {

namespace {

constexpr std::uint32_t kForever = 0xFFFFFFFFu;

}  // namespace

IIconCache* CreateIconCache() {
  auto* cache = new (std::nothrow) IconCache();
  if (cache == nullptr) return nullptr;
  // The destructor is private, so a failed start is undone by releasing the first reference; the
  // destructor accepts a surveyor or worker that was not made.
  if (!cache->Start()) {
    cache->Release();
    return nullptr;
  }
  return cache;
}

IconCache::IconCache() : requests_(0x7FFFFFFF), properties_(property::CreatePropertySet()) { PublishSize(); }

bool IconCache::Start() {
  surveyor_ = new (std::nothrow) IconCacheSurveyor(this);
  worker_ = qd::os::Thread::Create(this, "IconCacheWorker");
  // Both objects must exist before either thread is started.
  if (surveyor_ == nullptr || worker_ == nullptr) return false;
  return worker_->Start() >= 0 && surveyor_->Start();
}

IconCache::~IconCache() {
  if (surveyor_ != nullptr) surveyor_->Stop();
  delete surveyor_;
  // The flag has to be set before the semaphore is raised: a worker woken earlier would find the
  // queue empty and go back to waiting, and the wait below would not end.
  stop_ = true;
  requests_.Release(1);
  for (IIconCacheRetriever* r : retrievers_) r->Release();
  if (defaultRetriever_ != nullptr) defaultRetriever_->Release();
  if (worker_ != nullptr) {
    // The worker may still be at a retrieval that uses the cache: it is
    // waited for, unless this is the worker itself ending the cache.
    if (workerId_.load() != qd::os::CurrentThreadId()) worker_->Wait(kForever);
    worker_->Release();
  }
  // Requests that were not served still own their icon references.
  for (Request& r : queue_) r.icon->Release();
  if (properties_ != nullptr) properties_->Release();
}

com::HRESULT IconCache::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IIconCache) {
    *object = static_cast<IIconCache*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t IconCache::AddRef() { return static_cast<std::uint32_t>(++count_); }

std::uint32_t IconCache::Release() {
  const std::int32_t left = --count_;
  if (left == 0) {
    if (workerId_.load() == qd::os::CurrentThreadId()) {
      // The worker dropped the last reference (with the last icon it held):
      // it deletes the cache when its loop has ended.
      stop_ = true;
      deleteOnExit_ = true;
    } else {
      delete this;
    }
  }
  // Uses the local copy, as the object may be deleted by now.
  return static_cast<std::uint32_t>(left);
}

void IconCache::PublishSize() {
  if (properties_ == nullptr) return;
  properties_->SetProp(property::kTypeUInt32, 0, QDGetAtom("width", true), &width_, 4);
  properties_->SetProp(property::kTypeUInt32, 0, QDGetAtom("height", true), &height_, 4);
  properties_->SetProp(property::kTypeFloat32, 0, QDGetAtom("aspect", true), &aspect_, 4);
}

// Applies to later retrievals and queues nothing itself. RetrieveWith reads the three values under
// the same lock, so it can't mix an old width with a new height.
com::HRESULT IconCache::SetIconSize(std::uint32_t width, std::uint32_t height, float aspect) {
  qd::os::CriticalSectionLock hold(sizeLock_);
  if (width == width_ && height == height_) return com::S_OK;  // the aspect alone changes nothing
  width_ = width;
  height_ = height;
  aspect_ = aspect;
  PublishSize();
  return com::S_OK;
}

com::HRESULT IconCache::GetIcon(const char16_t* path, IIconCacheIcon** icon) {
  if (path == nullptr || icon == nullptr) return com::E_POINTER;
  *icon = nullptr;
  IconCacheIcon* made = nullptr;
  {
    // Lookup and insertion share one hold of the lock, so two callers asking for the same path
    // can't both make an icon.
    qd::os::CriticalSectionLock hold(mapLock_);
    const auto it = icons_.find(path);
    // An icon whose count has reached 0 is on its way out: a new one takes
    // its place rather than bringing it back.
    if (it != icons_.end() && it->second->TryAddRef()) {
      *icon = it->second;
      return com::S_OK;
    }
    made = new (std::nothrow) IconCacheIcon(this, path);
    if (made == nullptr) return com::E_OUTOFMEMORY;
    // The map's pointer is not counted. This also overwrites the entry of an icon that is on its
    // way out.
    icons_[path] = made;
  }
  surveyor_->Watch(made);
  *icon = made;
  return com::S_OK;
}

void IconCache::Forget(IconCacheIcon* icon) {
  qd::os::CriticalSectionLock hold(mapLock_);
  const auto it = icons_.find(icon->Path());
  // The pointer is compared as well as the path, since GetIcon may already have put a new icon in
  // this place, which must stay.
  if (it != icons_.end() && it->second == icon) icons_.erase(it);
}

com::HRESULT IconCache::AddRetriever(IIconCacheRetriever* retriever) {
  if (retriever == nullptr) return com::E_POINTER;
  // RetrieveIcon holds this lock for a whole retrieval, so adding a retriever can wait for one to
  // finish. Within a pass, retrievers are asked in the order they were added.
  qd::os::CriticalSectionLock hold(retrievalLock_);
  retriever->AddRef();
  retrievers_.push_back(retriever);
  return com::S_OK;
}

com::HRESULT IconCache::SetDefaultRetriever(IIconCacheRetriever* retriever) {
  qd::os::CriticalSectionLock hold(defaultLock_);
  // The new retriever gains its reference before the old one loses its own, so setting the same
  // one again can't destroy it. Null turns default pictures off.
  if (retriever != nullptr) retriever->AddRef();
  if (defaultRetriever_ != nullptr) defaultRetriever_->Release();
  defaultRetriever_ = retriever;
  return com::S_OK;
}

// Gives out the cache's own set, not a copy, so later size changes show in it.
com::HRESULT IconCache::GetProperties(property::IPropertySet** properties) {
  if (properties == nullptr) return com::E_POINTER;
  *properties = properties_;
  if (properties_ != nullptr) properties_->AddRef();
  return com::S_OK;
}

com::HRESULT IconCache::ClearPending() {
  // The requests leave the queue under its lock; their icons are set back
  // afterwards, as an icon's lock comes before the queue's.
  std::deque<Request> taken;
  {
    qd::os::CriticalSectionLock hold(queueLock_);
    taken.swap(queue_);
    // Takes back one count for each request removed. A count that is missed here, because Enqueue
    // has not raised it yet, only wakes the worker to an empty queue.
    for (std::size_t i = 0; i < taken.size(); ++i) requests_.Wait(0);
  }
  for (Request& r : taken) {
    r.icon->SetState(kIconNew);
    r.icon->Release();
  }
  qd::os::CriticalSectionLock hold(mapLock_);
  // No Release here, as the map owns no references. Icons still held elsewhere live on, and
  // GetIcon makes new ones for their paths.
  icons_.clear();
  return com::S_OK;
}

void IconCache::Enqueue(IconCacheIcon* icon, std::int32_t kind, bool adopt) {
  IIconCacheRetriever* fallback = nullptr;
  {
    qd::os::CriticalSectionLock hold(defaultLock_);
    fallback = defaultRetriever_;
    // The extra reference keeps the retriever alive after the lock is dropped, even if
    // SetDefaultRetriever replaces it meanwhile.
    if (fallback != nullptr) fallback->AddRef();
  }
  if (fallback != nullptr) {
    if (!icon->HasPicture()) RetrieveWith(fallback, icon, kRequestDefault);
    fallback->Release();
  }
  // Taken before the request is visible in the queue, because the worker may serve and release it
  // at once.
  if (!adopt) icon->AddRef();
  {
    qd::os::CriticalSectionLock hold(queueLock_);
    queue_.push_back({icon, kind});
  }
  // Raised after the push, so that the worker it wakes finds the request.
  requests_.Release(1);
}

int IconCache::Run() {
  // Release and the destructor compare against this to tell whether they run on the worker.
  workerId_ = qd::os::CurrentThreadId();
  while (!stop_) {
    if (requests_.Wait(kForever)) break;  // a failed wait ends the worker
    if (stop_) break;
    Request request{nullptr, 0};
    {
      qd::os::CriticalSectionLock hold(queueLock_);
      // A wake without a request is normal after ClearPending.
      if (queue_.empty()) continue;
      request = queue_.front();
      queue_.pop_front();
    }
    IconCacheIcon* icon = request.icon;
    icon->SetState(kIconRetrieving);
    if (RetrieveIcon(icon, request.kind) < 0) {
      if (request.kind == kRequestFirst) {
        // The first request goes once more, behind everything queued.
        qd::os::CriticalSectionLock hold(icon->Lock());
        icon->SetState(kIconQueued);
        // The retry goes in under another kind, so a second failure ends in kIconFailed and not in
        // an endless loop.
        Enqueue(icon, kRequestRetrieve);
      } else {
        icon->SetState(kIconFailed);
      }
    }
    // This may drop the icon's last reference and with it the cache's, which is why deleteOnExit_
    // is looked at right after.
    icon->Release();
    if (deleteOnExit_) break;
  }
  // Has to come last, as no member may be touched afterwards.
  if (deleteOnExit_) delete this;
  return 0;
}

// Pass 0 takes the retrievers whose Match gives 0 and pass 1 those that give 1; any other result
// is passed over. With results 1, 0 and 2 the second is tried first, then the first, and the third
// not at all. A failed retrieval moves on to the next candidate.
com::HRESULT IconCache::RetrieveIcon(IconCacheIcon* icon, std::int32_t kind) {
  qd::os::CriticalSectionLock hold(retrievalLock_);
  for (com::HRESULT pass = 0; pass <= 1; ++pass) {
    for (IIconCacheRetriever* retriever : retrievers_) {
      if (retriever->Match(icon, kind) != pass) continue;
      if (RetrieveWith(retriever, icon, kind) >= 0) return com::S_OK;
    }
  }
  return com::E_FAIL;
}

com::HRESULT IconCache::RetrieveWith(IIconCacheRetriever* retriever, IconCacheIcon* icon, std::int32_t kind) {
  icon->SetState(kIconRetrieving);
  std::uint32_t width, height;
  float aspect;
  {
    qd::os::CriticalSectionLock hold(sizeLock_);
    // Copied so that the lock is not held during the retrieval, which may be slow.
    width = width_, height = height_, aspect = aspect_;
  }
  // Anything thrown becomes E_FAIL, so the next retriever gets its turn and the worker thread
  // survives.
  try {
    bitmap::bitmap_t picture;
    bool real = kind != kRequestDefault;
    const com::HRESULT hr = retriever->Retrieve(icon, width, height, aspect, &picture, &real);
    // A success without pixels is returned as a success: the search ends and no picture is stored.
    if (hr < 0 || !picture.HasPixels()) return hr;
    // A conversion into a new block leaves it to us to free.
    const std::uint8_t* before = picture.planes[0];
    if (!picture.ConvertFormat(21)) return com::E_FAIL;
    std::uint8_t* converted = (picture.planes[0] != before && !picture.Owned()) ? picture.planes[0] : nullptr;
    if (picture.width == width && picture.height == height) {
      icon->SetBitmap(picture, real);
    } else {
      bitmap::bitmap_t scaled;
      scaled.width = width;
      scaled.height = height;
      scaled.fourcc = 21;
      scaled.bytesPerPixel = 4;
      scaled.displayAspect = aspect;
      scaled.SetStride(16);
      if (scaled.Allocate(0)) {
        // A bottom-up picture is read from its last stored row up.
        std::ptrdiff_t stride = picture.rowBytes[0];
        const std::uint8_t* top = picture.planes[0];
        if (picture.flags & bitmap::bitmap_t::kBottomUp) {
          // With 60 rows of 320 bytes, top moves on by 59 * 320 and the stride becomes -320.
          top += stride * (picture.height - 1);
          stride = -stride;
        }
        ScaleNearest(scaled.planes[0], static_cast<std::size_t>(scaled.rowBytes[0]), width, height, top,
                     stride, picture.width, picture.height);
        icon->SetBitmap(scaled, real);
      }
    }
    // Freed after SetBitmap has returned, as both the direct store and the scaling read from this
    // block.
    if (converted != nullptr) qd::AlignedFree(converted);
    return hr;
  } catch (...) {
    return com::E_FAIL;
  }
}

// One ratio serves both axes, so a source of another shape isn't stretched. From 160x90 to 80x60
// the ratio is 2: row 44 reads source row 88, and rows 45 to 59 repeat the last one, 89. A source
// that is too tall loses its lower part.
void IconCache::ScaleNearest(std::uint8_t* dst, std::size_t dstStride, std::uint32_t dstWidth,
                             std::uint32_t dstHeight, const std::uint8_t* src, std::ptrdiff_t srcStride,
                             std::uint32_t srcWidth, std::uint32_t srcHeight) {
  // Guards the division below and the "- 1" clamps, which would wrap around for an empty source.
  if (dstWidth == 0 || srcWidth == 0 || srcHeight == 0) return;
  const double r = static_cast<double>(srcWidth) / dstWidth;
  for (std::uint32_t y = 0; y < dstHeight; ++y) {
    std::uint32_t sy = static_cast<std::uint32_t>(y * r + 0.5);
    if (sy >= srcHeight) sy = srcHeight - 1;
    const std::uint8_t* row = src + srcStride * static_cast<std::ptrdiff_t>(sy);
    std::uint8_t* out = dst + dstStride * y;
    for (std::uint32_t x = 0; x < dstWidth; ++x) {
      std::uint32_t sx = static_cast<std::uint32_t>(x * r + 0.5);
      // Rounding can step past the end when enlarging: from 40 to 80 pixels, x = 79 gives 39.5 +
      // 0.5 = 40, which is held at 39.
      if (sx >= srcWidth) sx = srcWidth - 1;
      std::memcpy(out + 4 * static_cast<std::size_t>(x), row + 4 * static_cast<std::size_t>(sx), 4);
    }
  }
}

}  // namespace qd::iconCache
