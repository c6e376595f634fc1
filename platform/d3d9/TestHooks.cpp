/*
 * Holds the process-wide state behind the test switches: the hooks, a log of calls, and which
 * adapters are lost and how often. The log and the loss records share one mutex; the hooks are
 * reached without it. Calls are logged only while the `record` hook is set.
 */
#include "d3d9/TestHooks.h"

#include <atomic>
#include <map>
#include <set>

namespace d3d9::testing {
namespace {

// Not recursive: a function holding it must not call another that locks it.
std::mutex& CallMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& CallList() {
  static std::vector<std::string> calls;
  return calls;
}
std::set<UINT>& LostAdapters() {
  static std::set<UINT> lost;
  return lost;
}
std::map<UINT, unsigned>& LossCounts() {
  static std::map<UINT, unsigned> counts;
  return counts;
}

}  // namespace

std::atomic<int> gLiveDevices{0};

Hooks& GetHooks() {
  static Hooks hooks;
  return hooks;
}

void ResetHooks() {
  GetHooks() = Hooks{};
  std::lock_guard lock(CallMutex());
  CallList().clear();
  LostAdapters().clear();
  LossCounts().clear();
}

std::vector<std::string> Calls() {
  std::lock_guard lock(CallMutex());
  return CallList();
}

void ClearCalls() {
  std::lock_guard lock(CallMutex());
  CallList().clear();
}

void RecordCall(std::string call) {
  if (!GetHooks().record) return;
  std::lock_guard lock(CallMutex());
  CallList().push_back(std::move(call));
}

void LoseAdapter(UINT adapter) {
  std::lock_guard lock(CallMutex());
  LostAdapters().insert(adapter);
  // Counts repeats too: two losses in a row leave one set entry but a count of 2.
  ++LossCounts()[adapter];
}

void RestoreAdapter(UINT adapter) {
  std::lock_guard lock(CallMutex());
  // The count stays, so a device made at count 0 still finds 1 and needs a reset.
  LostAdapters().erase(adapter);
}

bool AdapterLost(UINT adapter) {
  std::lock_guard lock(CallMutex());
  return LostAdapters().count(adapter) != 0;
}

unsigned LossCount(UINT adapter) {
  std::lock_guard lock(CallMutex());
  // Unlike operator[], find adds no entry for an adapter never lost.
  auto it = LossCounts().find(adapter);
  return it == LossCounts().end() ? 0 : it->second;
}

int LiveDevices() { return gLiveDevices.load(); }

}  // namespace d3d9::testing
