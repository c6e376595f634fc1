#include "framework/debug/Registry.h"

namespace qd::debug {

std::pair<std::uint32_t, bool> Registry::AddGroup(const std::string& name) {
  os::CriticalSectionLock hold(lock_);
  for (auto& [id, group] : groups_) {
    if (group.name == name) return {id, false};
  }
  // Group ids are 8 bits; a full counter wraps, so at most 255 groups can be
  // told apart.
  std::uint32_t id = groupCounter_ & 0xFF;
  ++groupCounter_;
  Group& group = groups_[id];
  group = Group{};
  group.name = name;
  group.id = id;
  group.clientId = id;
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
      item.type = type;
      item.value = value;
      if (status) *status = 0;
      return id;
    }
  }
  std::uint32_t id = (group.nextIndex << 8) | group.id;
  ++group.nextIndex;
  Item& item = group.items[id];
  item.name = name;
  item.id = id;
  item.clientId = id;
  item.type = type;
  item.value = value;
  if (status) *status = 1;
  return id;
}

Registry::Item Registry::Find(const std::string& path) {
  auto slash = path.find('/');
  if (slash == std::string::npos) return {};
  std::string groupName = path.substr(0, slash);
  std::string itemName = path.substr(slash + 1);
  os::CriticalSectionLock hold(lock_);
  for (auto& [gid, group] : groups_) {
    if (group.name != groupName) continue;
    for (auto& [iid, item] : group.items) {
      if (item.name == itemName) return item;
    }
  }
  return {};
}

}  // namespace qd::debug
