#pragma once

#include <cstdint>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"
#include "mediafiles/iconcache/IIconCache.h"

namespace qd::iconCache {

class IconCache;
class IconCacheIcon;

// Watches the files of the cache's icons: every 100 ms (on the process
// clock) it looks at one of them, in turn, and queues a refresh for a
// finished icon whose file has changed since.
class IconCacheSurveyor : public IIconCacheSink, public qd::os::Thread::Runnable {
 public:
  explicit IconCacheSurveyor(IconCache* cache);
  ~IconCacheSurveyor() override;

  bool Start();
  // Ends the thread and waits for it.
  void Stop();

  // Starts watching a new icon's file (the surveyor becomes one of its sinks).
  void Watch(IconCacheIcon* icon);

  void OnIconChanged(IIconCacheIcon* icon, const bitmap::bitmap_t& bitmap, bool real) override;
  void OnIconReleased(IIconCacheIcon* icon) override;

  int Run() override;

  // The file's modification time in nanoseconds, or -1 when it cannot be had.
  static std::int64_t ModificationTime(const std::u16string& path);

 private:
  struct Entry {
    IconCacheIcon* icon;  // no reference: the icon says when it goes
    std::int64_t modified;
  };

  void CheckNext();

  IconCache* cache_;
  qd::os::CriticalSection lock_;
  qd::os::Event stop_;
  qd::os::Thread* thread_ = nullptr;
  std::vector<Entry> entries_;
  std::size_t cursor_ = 0;
};

}  // namespace qd::iconCache
