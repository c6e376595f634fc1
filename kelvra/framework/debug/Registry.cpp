/*
 * Holds named groups of items, hands out their ids and counts how many times each was enabled. The
 * low 8 bits of an id select the group and the bits above them the item, so the id alone is enough
 * to find an entry. Listeners are called with the registry's lock held, so a listener must not
 * wait there for another thread that needs the registry.
 */
#include "framework/debug/Registry.h"

#include <algorithm>

namespace qd::debug {

std::pair<std::uint32_t, bool> Registry::AddGroup(const std::string& name) {
  os::CriticalSectionLock hold(lock_);
  // A known name gets its existing id back with false, and listeners are not told again.
  for (auto& [id, group] : groups_) {
    if (group.name == name) return {id, false};
  }
  // Group ids are 8 bits: a 256th group would take the id of the first.
  if (groupCounter_ > kMaxGroups) return {0, false};
  const std::uint32_t id = groupCounter_ & 0xFF;
  ++groupCounter_;
  Group& group = groups_[id];
  group = Group{};
  group.name = name;
  group.id = id;
  group.clientId = id;
  for (Listener* listener : listeners_) listener->GroupAdded(id, name);
  return {id, true};
}

std::uint32_t Registry::AddItem(std::uint32_t groupId, const std::string& name, std::int32_t type,
                                void* value, int* status) {
  os::CriticalSectionLock hold(lock_);
  auto g = groups_.find(groupId & 0xFF);
  if (g == groups_.end()) {
    if (status) *status = -1;
    return 0;
  }
  Group& group = g->second;
  for (auto& [id, item] : group.items) {
    if (item.name == name) {
      // Adding a known name again points the existing item at the new value; its id, counts and
      // client id stay, and listeners hear nothing.
      item.type = type;
      item.value = value;
      if (status) *status = 0;
      return id;
    }
  }
  // Index 2 in group 3 gives 0x203, or 515.
  const std::uint32_t id = (group.nextIndex << 8) | group.id;
  ++group.nextIndex;
  Item& item = group.items[id];
  item.name = name;
  item.id = id;
  item.clientId = id;
  item.type = type;
  item.value = value;
  // Listeners may keep this address: map nodes do not move when other items are added.
  for (Listener* listener : listeners_) listener->ItemAdded(id, name, &item);
  if (status) *status = 1;
  return id;
}

std::int32_t Registry::SetEnabled(std::uint32_t id, bool enabled) {
  os::CriticalSectionLock hold(lock_);
  auto g = groups_.find(id & 0xFF);
  if (g == groups_.end()) return -1;
  // An id without item bits counts for the group, otherwise for the item alone; neither changes
  // the other's count.
  std::int32_t* count = &g->second.enableCount;
  if ((id >> 8) != 0) {
    auto i = g->second.items.find(id);
    if (i == g->second.items.end()) return -2;
    count = &i->second.enableCount;
  }
  *count += enabled ? 1 : -1;
  for (Listener* listener : listeners_) listener->EnabledChanged(id, enabled);
  // 1 while the count is not zero, 0 once it is back there; two enables and one disable still give
  // 1.
  return *count != 0 ? 1 : 0;
}

std::int32_t Registry::SetSecondFlag(std::uint32_t groupId, bool flag) {
  os::CriticalSectionLock hold(lock_);
  auto g = groups_.find(groupId & 0xFF);
  if (g == groups_.end()) return -1;
  g->second.secondFlagCount += flag ? 1 : -1;
  for (Listener* listener : listeners_) listener->SecondFlagChanged(groupId, flag);
  return g->second.secondFlagCount != 0 ? 1 : 0;
}

std::int32_t Registry::SetClientId(std::uint32_t id, std::uint32_t clientId) {
  os::CriticalSectionLock hold(lock_);
  auto g = groups_.find(id & 0xFF);
  if (g == groups_.end()) return -1;
  if ((id >> 8) == 0) {
    g->second.clientId = clientId;
    return 0;
  }
  auto i = g->second.items.find(id);
  if (i == g->second.items.end()) return -2;
  i->second.clientId = clientId;
  return 0;
}

void Registry::AddListener(Listener* listener) {
  if (listener == nullptr) return;
  os::CriticalSectionLock hold(lock_);
  // Joining and the replay below share one lock, so a group or item added by another thread is
  // neither missed nor announced twice.
  listeners_.push_back(listener);
  for (auto& [gid, group] : groups_) {
    listener->GroupAdded(gid, group.name);
    for (auto& [iid, item] : group.items) listener->ItemAdded(iid, item.name, &item);
  }
}

void Registry::RemoveListener(Listener* listener) {
  os::CriticalSectionLock hold(lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

Registry::Item Registry::Find(const std::string& path) {
  auto slash = path.find('/');
  // Splits at the first slash, so "a/b/c" looks for item "b/c" in group "a". Without a slash, or
  // without a match, a default item is returned.
  if (slash == std::string::npos) return {};
  std::string groupName = path.substr(0, slash);
  std::string itemName = path.substr(slash + 1);
  os::CriticalSectionLock hold(lock_);
  for (auto& [gid, group] : groups_) {
    if (group.name != groupName) continue;
    for (auto& [iid, item] : group.items) {
      // Returns a copy, made while the lock is held, so later registry changes do not show in it.
      if (item.name == itemName) return item;
    }
  }
  return {};
}

}  // namespace qd::debug
