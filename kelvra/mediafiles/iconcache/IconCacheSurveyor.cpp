#include "mediafiles/iconcache/IconCacheSurveyor.h"

#include <sys/stat.h>

#include <algorithm>

#include "mediafiles/iconcache/IconCache.h"
#include "mediafiles/iconcache/IconCacheIcon.h"
#include "yulcore/Utf16.h"

namespace qd::iconCache {

namespace {

constexpr std::uint32_t kForever = 0xFFFFFFFFu;
constexpr std::uint32_t kPeriod = 100;  // milliseconds between two looks
constexpr std::size_t kMaxPathBytes = 1024;

}  // namespace

IconCacheSurveyor::IconCacheSurveyor(IconCache* cache) : cache_(cache) {}

IconCacheSurveyor::~IconCacheSurveyor() {
  Stop();
  stop_.Close();
}

bool IconCacheSurveyor::Start() {
  thread_ = qd::os::Thread::Create(this, "IconCacheSurveyor");
  return thread_ != nullptr && thread_->Start() >= 0;
}

void IconCacheSurveyor::Stop() {
  if (thread_ == nullptr) return;
  stop_.Set();
  thread_->Wait(kForever);
  thread_->Release();
  thread_ = nullptr;
}

std::int64_t IconCacheSurveyor::ModificationTime(const std::u16string& path) {
  const std::string name = yulcore::ToUTF8(path);
  if (name.size() >= kMaxPathBytes) return -1;
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

void IconCacheSurveyor::Watch(IconCacheIcon* icon) {
  qd::os::CriticalSectionLock hold(lock_);
  icon->AddSink(this);
  entries_.push_back({icon, ModificationTime(icon->Path())});
}

void IconCacheSurveyor::OnIconChanged(IIconCacheIcon*, const bitmap::bitmap_t&, bool) {}

void IconCacheSurveyor::OnIconReleased(IIconCacheIcon* icon) {
  qd::os::CriticalSectionLock hold(lock_);
  const auto it = std::find_if(entries_.begin(), entries_.end(), [icon](const Entry& e) {
    return static_cast<IIconCacheIcon*>(e.icon) == icon;
  });
  if (it == entries_.end()) return;
  const std::size_t at = static_cast<std::size_t>(it - entries_.begin());
  entries_.erase(it);
  if (cursor_ > at) --cursor_;
  if (cursor_ >= entries_.size()) cursor_ = 0;
}

void IconCacheSurveyor::CheckNext() {
  qd::os::CriticalSectionLock hold(lock_);
  if (entries_.empty()) return;
  if (cursor_ >= entries_.size()) cursor_ = 0;
  Entry& entry = entries_[cursor_];
  cursor_ = (cursor_ + 1) % entries_.size();
  const std::int64_t modified = ModificationTime(entry.icon->Path());
  if (modified < 0 || modified <= entry.modified) return;  // unchanged, or cannot be looked at
  entry.modified = modified;
  IconCacheIcon* icon = entry.icon;
  // The icon cannot finish going away while this lock is held (it says so
  // through OnIconReleased first), but one whose count has reached 0 is
  // never queued. The queue takes over the reference taken here, so the
  // surveyor never lets go of the last one.
  qd::os::CriticalSectionLock iconHold(icon->Lock());
  if (icon->State() != kIconStored || !icon->TryAddRef()) return;
  icon->SetState(kIconRefresh);
  cache_->Enqueue(icon, kRequestRefresh, true);
}

int IconCacheSurveyor::Run() {
  // Each time-out looks at the next file; the stop event ends the loop.
  while (stop_.Wait(kPeriod)) CheckNext();
  return 0;
}

}  // namespace qd::iconCache
