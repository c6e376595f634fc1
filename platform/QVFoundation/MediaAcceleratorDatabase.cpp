/*
 * Keeps a process-wide map from a normalised file extension to the handlers registered for it,
 * guarded by one mutex. Registration and lookup both pass the extension through KeyOf, so they
 * agree on the key, while removal goes by handler pointer across the whole map. Lookups hand out a
 * copy of the list, so callers can walk it without the lock.
 */
#include "QVFoundation/MediaAcceleratorDatabase.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "yulcore/StringUtils.h"

namespace QV {

namespace {

struct Database {
  std::mutex lock;
  std::map<std::u16string, std::vector<KWB::InterfaceRef<IMediaAcceleratorCopy>>> handlers;
};

Database& TheDatabase() {
  // Never destroyed: modules' handlers stay registered while the process ends.
  static Database* database = new Database;
  return *database;
}

// ".PEK" and "pek" name the same files.
std::u16string KeyOf(std::u16string_view extension) {
  // Just one dot goes: "..pek" keeps its second, and "." alone becomes the empty key that
  // registration refuses.
  if (!extension.empty() && extension.front() == u'.') extension.remove_prefix(1);
  return yulcore::utility::FoldCase(extension);
}

}  // namespace

void MediaAcceleratorDatabase::RegisterAcceleratorHandler(
    std::u16string_view extension, const KWB::InterfaceRef<IMediaAcceleratorCopy>& handler) {
  const std::u16string key = KeyOf(extension);
  if (key.empty() || !handler) return;
  Database& d = TheDatabase();
  std::lock_guard hold(d.lock);
  auto& list = d.handlers[key];
  const bool known =
      std::any_of(list.begin(), list.end(), [&](const auto& h) { return h.Get() == handler.Get(); });
  if (!known) list.push_back(handler);
}

void MediaAcceleratorDatabase::UnregisterAcceleratorHandler(const IMediaAcceleratorCopy* handler) {
  // Declared before the guard and so destroyed after it: the references drop once the lock is
  // free, and a handler's destructor may call back in here without deadlock.
  std::vector<KWB::InterfaceRef<IMediaAcceleratorCopy>> released;
  Database& d = TheDatabase();
  std::lock_guard hold(d.lock);
  for (auto it = d.handlers.begin(); it != d.handlers.end();) {
    auto& list = it->second;
    for (auto h = list.begin(); h != list.end();) {
      if (h->Get() == handler) {
        released.push_back(std::move(*h));
        h = list.erase(h);
      } else {
        ++h;
      }
    }
    it = list.empty() ? d.handlers.erase(it) : std::next(it);
  }
}

std::vector<KWB::InterfaceRef<IMediaAcceleratorCopy>> MediaAcceleratorDatabase::GetAcceleratorHandlers(
    std::u16string_view extension) {
  Database& d = TheDatabase();
  std::lock_guard hold(d.lock);
  auto found = d.handlers.find(KeyOf(extension));
  return found != d.handlers.end() ? found->second : std::vector<KWB::InterfaceRef<IMediaAcceleratorCopy>>();
}

}  // namespace QV
