/*
 * Holds one media file's picture and hands it to whoever asks. GetBitmap queues a request with the
 * cache and can wait for the result; SetBitmap and SetState change the record under lock_ and then
 * set changed_, which sends a waiting GetBitmap round its loop again. Sinks are plain pointers,
 * told of new pictures and of the icon's end. The path is published as the "Name" property, which
 * is where the retrievers read it.
 */
#include "mediafiles/iconcache/IconCacheIcon.h"

#include <algorithm>
#include <cstring>

#include "framework/property/Atom.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/iconcache/IconCache.h"

namespace qd::iconCache {

namespace {

constexpr std::uint32_t kForever = 0xFFFFFFFFu;

}  // namespace

IconCacheIcon::IconCacheIcon(IconCache* cache, const std::u16string& path)
    : cache_(cache), path_(path), properties_(property::CreatePropertySet()) {
  cache_->AddRef();
  if (properties_ != nullptr) {
    // The size is in bytes without a terminator: a path of 5 characters is stored as 10 bytes.
    properties_->SetProp(property::kTypeWcString, 0, QDGetAtom("Name", true), path_.data(),
                         static_cast<std::int32_t>(path_.size() * sizeof(char16_t)));
    Publish("HasIcon", 0);
    Publish("IsDefault", 0);
  }
}

IconCacheIcon::~IconCacheIcon() {
  // The sinks are told without the icon's lock: the surveyor, one of them,
  // takes its own lock first.
  std::vector<IIconCacheSink*> sinks;
  {
    qd::os::CriticalSectionLock hold(lock_);
    sinks.swap(sinks_);
  }
  // The count is already 0, so a reference taken by a sink here would not keep the icon alive. The
  // surveyor's handler waits for its own lock, so a look in progress ends before the members below
  // are torn down.
  for (IIconCacheSink* sink : sinks) sink->OnIconReleased(this);
  cache_->Forget(this);
  if (properties_ != nullptr) properties_->Release();
  changed_.Close();
  // Comes last because Forget still needs the cache, and this may be its final reference.
  cache_->Release();
}

com::HRESULT IconCacheIcon::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IIconCacheIcon) {
    *object = static_cast<IIconCacheIcon*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t IconCacheIcon::AddRef() { return static_cast<std::uint32_t>(++count_); }

std::uint32_t IconCacheIcon::Release() {
  // Kept in a local, since the members are gone after the delete.
  const std::int32_t left = --count_;
  if (left == 0) delete this;
  return static_cast<std::uint32_t>(left);
}

bool IconCacheIcon::TryAddRef() {
  std::int32_t n = count_.load();
  // A failed exchange reloads n, so the test against 0 is made afresh: if n was 1 and another
  // thread releases it, n becomes 0 and the loop ends. A plain increment would revive an icon that
  // is being deleted.
  while (n > 0)
    if (count_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void IconCacheIcon::Publish(const char* name, std::uint32_t value) {
  if (properties_ != nullptr)
    properties_->SetProp(property::kTypeUInt32, 0, QDGetAtom(name, true), &value, 4);
}

std::int32_t IconCacheIcon::State() {
  qd::os::CriticalSectionLock hold(lock_);
  return state_;
}

// The event matters most for kIconFailed: no picture follows, so this is what ends a wait in
// GetBitmap.
void IconCacheIcon::SetState(std::int32_t state) {
  qd::os::CriticalSectionLock hold(lock_);
  state_ = state;
  changed_.Set();
}

bool IconCacheIcon::HasPicture() {
  qd::os::CriticalSectionLock hold(lock_);
  return bitmap_.HasPixels();
}

void IconCacheIcon::SetBitmap(const bitmap::bitmap_t& picture, bool real) {
  qd::os::CriticalSectionLock hold(lock_);
  bitmap_.Reset();
  bitmap_.width = picture.width;
  bitmap_.height = picture.height;
  bitmap_.fourcc = picture.fourcc;
  bitmap_.bytesPerPixel = picture.bytesPerPixel;
  bitmap_.displayAspect = picture.displayAspect;
  bitmap_.rowBytes[0] = picture.rowBytes[0];
  // Only the row order is taken over; the source's ownership flag must not describe the copy's own
  // memory.
  bitmap_.flags = static_cast<std::uint16_t>(picture.flags & bitmap::bitmap_t::kBottomUp);
  if (bitmap_.Allocate(0)) {
    // One copy is enough because the row size was taken over too: 64 x 48 with 256-byte rows is
    // 12288 bytes.
    std::memcpy(bitmap_.planes[0], picture.planes[0],
                static_cast<std::size_t>(picture.rowBytes[0]) * picture.height);
  }
  if (!isDefault_) state_ = kIconStored;
  hasIcon_ = true;
  isDefault_ = !real;
  Publish("HasIcon", 1);
  Publish("IsDefault", isDefault_ ? 1 : 0);
  // Runs over a copy of the list, because the lock is re-entrant and a sink may add or remove
  // itself during the call.
  for (IIconCacheSink* sink : std::vector<IIconCacheSink*>(sinks_)) sink->OnIconChanged(this, bitmap_, real);
  changed_.Set();
}

// With `wait`, the caller must not hold Lock() already: the single Unlock below would leave the
// re-entrant lock held, and no other thread could deliver the picture.
com::HRESULT IconCacheIcon::GetBitmap(IIconCacheSink* sink, bool wait) {
  qd::os::CriticalSectionLock hold(lock_);
  while (!bitmap_.HasPixels()) {
    if (state_ == kIconFailed) return wait ? com::E_FAIL : com::S_FALSE;
    if (state_ == kIconNew) {
      // Marked queued at once, so asking again does not queue it twice.
      state_ = kIconQueued;
      cache_->Enqueue(this, kRequestFirst);
      continue;  // a default picture may have come already
    }
    if (!wait) return com::S_FALSE;
    // Wait without the lock; every change sets the event after it is made.
    changed_.Reset();
    // The event was reset while the lock was still held, so a change made from here on sets it
    // again and cannot be missed.
    lock_.Unlock();
    changed_.Wait(kForever);
    lock_.Lock();
  }
  if (state_ == kIconNew && isDefault_) {
    state_ = kIconQueued;
    cache_->Enqueue(this, kRequestFirst);
  } else if (state_ == kIconRefresh) {
    cache_->Enqueue(this, kRequestRefresh);
  }
  // Called under the lock, so no other thread can replace the picture while the sink reads it.
  // This sink is not added to the list.
  if (sink != nullptr) sink->OnIconChanged(this, bitmap_, !isDefault_);
  return com::S_OK;
}

com::HRESULT IconCacheIcon::AddSink(IIconCacheSink* sink) {
  if (sink == nullptr) return com::E_POINTER;
  qd::os::CriticalSectionLock hold(lock_);
  // Duplicates are kept: a sink added twice is told twice and needs two removals. It must be
  // removed before it is destroyed.
  sinks_.push_back(sink);
  return com::S_OK;
}

com::HRESULT IconCacheIcon::RemoveSink(IIconCacheSink* sink) {
  qd::os::CriticalSectionLock hold(lock_);
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return com::S_FALSE;
  sinks_.erase(it);
  return com::S_OK;
}

com::HRESULT IconCacheIcon::GetProperties(property::IPropertySet** properties) {
  if (properties == nullptr) return com::E_POINTER;
  *properties = properties_;
  // Success may come with a null set, so callers have to check the pointer; otherwise they own one
  // reference.
  if (properties_ != nullptr) properties_->AddRef();
  return com::S_OK;
}

}  // namespace qd::iconCache
