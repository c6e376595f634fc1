/*
 * Counts how often each window pointer was registered, in a mutex-guarded map, and keeps a
 * separate atomic abort flag. Counts grow until Reset drops them all at once.
 */
#include "PlatformWindowManager.h"

#include <atomic>
#include <map>
#include <mutex>

namespace QV {
namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::map<void*, std::size_t>& Windows() {
  static std::map<void*, std::size_t> windows;
  return windows;
}

std::atomic<bool> abortFlag{false};

}  // namespace

void PlatformWindowManager::AddDependency(void* window) {
  if (window == nullptr) return;
  std::lock_guard<std::mutex> hold(Lock());
  ++Windows()[window];
}

std::size_t PlatformWindowManager::DependencyCount(void* window) {
  std::lock_guard<std::mutex> hold(Lock());
  // Uses find rather than operator[], so that asking about an unknown window adds no entry.
  auto found = Windows().find(window);
  return found == Windows().end() ? 0 : found->second;
}

void PlatformWindowManager::Reset() {
  std::lock_guard<std::mutex> hold(Lock());
  Windows().clear();
}

void SetDeviceControlAbortFlag(bool abort) { abortFlag = abort; }

bool GetDeviceControlAbortFlag() { return abortFlag.load(); }

}  // namespace QV
