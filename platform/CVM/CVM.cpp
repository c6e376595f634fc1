/*
 * Keeps one process-wide record of the host application, which Initialize fills and the getters
 * read from any thread. The strings are guarded by a mutex, while the numbers and flags are
 * atomics read without it.
 */
#include "CVM/CVM.h"

#include <atomic>
#include <mutex>

namespace CVM {

namespace {

// Read from plug-in and worker threads while tests may set it again.
struct Identity {
  std::mutex lock;
  std::string name, version;
  std::atomic<std::int32_t> type{kApplicationTypeUnknown};
  std::atomic<bool> headless{false};
  std::atomic<bool> multipleSequences{false};
};

Identity& Host() {
  // Never destroyed, so threads still running while the process ends can read it.
  static Identity* identity = new Identity;
  return *identity;
}

}  // namespace

void Initialize(std::int32_t applicationType, const std::string& name, const std::string& version,
                bool headless) {
  Identity& host = Host();
  std::lock_guard hold(host.lock);
  host.type = applicationType;
  host.headless = headless;
  host.name = name;
  host.version = version;
}

std::int32_t GetApplicationType() { return Host().type; }

bool GetIsHeadless() { return Host().headless; }

std::string GetApplicationName() {
  Identity& host = Host();
  std::lock_guard hold(host.lock);
  // The copy is made while the lock is held, so a later Initialize cannot change the caller's
  // string.
  return host.name;
}

std::string GetApplicationVersion() {
  Identity& host = Host();
  std::lock_guard hold(host.lock);
  return host.version;
}

namespace Feature {

bool MultipleSequences() { return Host().multipleSequences; }

void SetMultipleSequences(bool enabled) { Host().multipleSequences = enabled; }

}  // namespace Feature

}  // namespace CVM
