/*
 * Keeps one process-wide copy of the monitors that base::QueryMonitors reports, built on first use
 * or by an explicit refresh, and hands out copies under a mutex.
 */
#include "framework/os/MonitorList.h"

#include <mutex>

#include "base/MonitorList.h"

namespace qd::os {
namespace {

struct List {
  std::mutex mutex;
  bool built = false;
  std::vector<MonitorRecord> records;
};

List& TheList() {
  static List list;
  return list;
}

std::vector<MonitorRecord> Query() {
  std::vector<MonitorRecord> records;
  for (const base::MonitorInfo& m : base::QueryMonitors()) {
    MonitorRecord r;
    r.handle = m.handle;
    r.rect[0] = static_cast<float>(m.left);
    r.rect[1] = static_cast<float>(m.top);
    r.rect[2] = static_cast<float>(m.right);
    r.rect[3] = static_cast<float>(m.bottom);
    records.push_back(r);
  }
  return records;
}

}  // namespace

void RefreshMonitorList() {
  // The query runs before the lock is taken, so readers wait only for the swap.
  auto records = Query();
  List& l = TheList();
  std::lock_guard lock(l.mutex);
  l.records = std::move(records);
  l.built = true;
}

std::vector<MonitorRecord> GetMonitorList() {
  List& l = TheList();
  {
    std::lock_guard lock(l.mutex);
    if (l.built) return l.records;
  }
  // RefreshMonitorList takes the same non-recursive mutex, so it is called with the lock released;
  // two first callers may both query, and the later result stays.
  RefreshMonitorList();
  std::lock_guard lock(l.mutex);
  return l.records;
}

std::uint32_t GetMonitorCount() { return static_cast<std::uint32_t>(GetMonitorList().size()); }

}  // namespace qd::os
