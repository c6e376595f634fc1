/*
 * Routes messages to listeners through one process-wide registry guarded by a single mutex. A post
 * clones the message and queues a closure on the UI queue; when that runs, Deliver looks up the
 * station's listeners and calls them. A broadcast goes straight to Deliver with the caller's own
 * message. The mutex is not held while a listener runs, so a listener may add, remove or post from
 * inside its handler.
 */
#include "KWBMessaging/Station.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/UiQueue.h"

namespace KWB {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<ImmutableString> stations;
  // Listeners in the order they were added, which is the order they are called in. The pointers
  // are not owned.
  std::unordered_map<ImmutableString, std::vector<Listener*>> listeners;
  std::uint64_t nextUnique = 1;
  // (station, message id) of the posts made with the drop flag and not yet
  // delivered.
  std::set<std::pair<const void*, MessageID>> queued;
};

Registry& TheRegistry() {
  // Allocated once and never deleted, so it can still be used while other static objects are being
  // destroyed.
  static Registry* registry = new Registry;
  return *registry;
}

// The caller must hold the registry's mutex.
bool IsListening(Registry& registry, const ImmutableString& station, Listener* listener) {
  auto found = registry.listeners.find(station);
  if (found == registry.listeners.end()) return false;
  return std::find(found->second.begin(), found->second.end(), listener) != found->second.end();
}

void Deliver(const ImmutableString& station, const Message& message) {
  Registry& registry = TheRegistry();
  std::vector<Listener*> listeners;
  {
    std::lock_guard<std::mutex> hold(registry.mutex);
    auto found = registry.listeners.find(station);
    if (found == registry.listeners.end()) return;
    // Works on a copy, because handlers may change the list during the loop. A listener added
    // meanwhile does not get this message.
    listeners = found->second;
  }
  for (Listener* listener : listeners) {
    // A listener that an earlier one removed (or deleted) is not called.
    {
      std::lock_guard<std::mutex> hold(registry.mutex);
      if (!IsListening(registry, station, listener)) continue;
    }
    listener->HandleMessage(station, message);
  }
}

}  // namespace

bool StationRegistry::RegisterStation(const ImmutableString& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return registry.stations.insert(name).second;
}

ImmutableString StationRegistry::RegisterUniqueStation() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  for (;;) {
    // The loop passes over names already registered by hand: if "KWB.UniqueStation.1" is taken,
    // the next number is tried.
    ImmutableString name("KWB.UniqueStation." + std::to_string(registry.nextUnique++));
    if (registry.stations.insert(name).second) return name;
  }
}

void StationRegistry::DisposeStation(const ImmutableString& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.stations.erase(name);
  registry.listeners.erase(name);
}

bool StationRegistry::IsStationRegistered(const ImmutableString& name) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return registry.stations.count(name) != 0;
}

void StationUtils::AddListener(const ImmutableString& station, Listener* listener) {
  if (listener == nullptr) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  // The station need not be registered to have listeners, and adding one twice still gives one
  // call per message.
  if (!IsListening(registry, station, listener)) registry.listeners[station].push_back(listener);
}

void StationUtils::RemoveListener(const ImmutableString& station, Listener* listener) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  auto found = registry.listeners.find(station);
  if (found == registry.listeners.end()) return;
  auto& list = found->second;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
  if (list.empty()) registry.listeners.erase(found);
}

void StationUtils::PostMessageToUIThread(const ImmutableString& station, const Message& message,
                                         bool dropIfQueued) {
  if (!dropIfQueued) {
    std::shared_ptr<Message> copy(message.Clone());
    base::UiQueue::Get().Post([station, copy] { Deliver(station, *copy); });
    return;
  }
  // Interned strings are one object per text, so the text's address names
  // the station.
  const std::pair<const void*, MessageID> key{station.c_str(), message.GetMessageID()};
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::mutex> hold(registry.mutex);
    // The first post wins: a later twin is dropped with its content, even if its text differs. The
    // key is entered before the closure is queued, so the closure finds it there to remove.
    if (!registry.queued.insert(key).second) return;
  }
  std::shared_ptr<Message> copy(message.Clone());
  base::UiQueue::Get().Post([station, copy, key] {
    {
      // Taken off before delivery: what a listener posts now is queued anew.
      Registry& registry = TheRegistry();
      std::lock_guard<std::mutex> hold(registry.mutex);
      registry.queued.erase(key);
    }
    Deliver(station, *copy);
  });
}

void StationUtils::BroadcastMessage(const ImmutableString& station, const Message& message) {
  Deliver(station, message);
}

void StationUtils::FlushPostedMessagesOnUIThread() { base::UiQueue::Get().Drain(); }

}  // namespace KWB
