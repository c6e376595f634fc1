/*
 * Answers monitor queries from a replaceable callback, or with one default monitor while none is
 * installed.
 */
#include "base/MonitorList.h"

#include <mutex>

namespace base {
namespace {

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

MonitorSource& Source() {
  static MonitorSource source;
  return source;
}

}  // namespace

std::vector<MonitorInfo> QueryMonitors() {
  MonitorSource source;
  {
    // Only the copy is made under the lock; the source runs outside it, so it may itself call
    // SetMonitorSource.
    std::lock_guard lock(SourceMutex());
    source = Source();
  }
  std::vector<MonitorInfo> monitors;
  if (source)
    monitors = source();
  else
    monitors.push_back(MonitorInfo{1, 0, 0, 1920, 1080});
  if (monitors.size() > kMaxMonitors) monitors.resize(kMaxMonitors);
  return monitors;
}

void SetMonitorSource(MonitorSource source) {
  std::lock_guard lock(SourceMutex());
  Source() = std::move(source);
}

}  // namespace base
