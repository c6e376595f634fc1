/*
 * Keeps one map from each held path to its holder's event. A constructor either enters its path
 * and returns, or waits on the holder's event outside the lock and then looks again, since another
 * waiter may have claimed the path first.
 */
#include "Importer/ImporterCreationGuard.h"

#include <map>
#include <mutex>

namespace QV {
namespace {

struct Held {
  std::shared_ptr<ManualResetEvent> event;
  int waiting = 0;
};

struct Guards {
  std::mutex lock;
  std::map<std::u16string, Held> held;
};

Guards& TheGuards() {
  static Guards guards;
  return guards;
}

}  // namespace

ImporterCreationGuard::ImporterCreationGuard(std::u16string path) : path_(std::move(path)) {
  Guards& guards = TheGuards();
  for (;;) {
    std::shared_ptr<ManualResetEvent> other;
    {
      std::lock_guard<std::mutex> hold(guards.lock);
      auto found = guards.held.find(path_);
      if (found == guards.held.end()) {
        event_ = std::make_shared<ManualResetEvent>();
        guards.held.emplace(path_, Held{event_, 0});
        return;
      }
      other = found->second.event;
      ++found->second.waiting;
    }
    other->Wait();
  }
}

ImporterCreationGuard::~ImporterCreationGuard() {
  Guards& guards = TheGuards();
  std::lock_guard<std::mutex> hold(guards.lock);
  // Both steps happen under the lock, so a woken waiter finds the path free or newly claimed. Its
  // own shared_ptr keeps the event alive after the erase.
  guards.held.erase(path_);
  event_->Set();
}

int ImporterCreationGuard::WaitingFor(const std::u16string& path) {
  Guards& guards = TheGuards();
  std::lock_guard<std::mutex> hold(guards.lock);
  const auto found = guards.held.find(path);
  return found == guards.held.end() ? 0 : found->second.waiting;
}

}  // namespace QV
