#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "framework/os/CriticalSection.h"

namespace qd::debug {

// Named diagnostic values, grouped: a path is a group name, '/' and an item
// name. Values are registered once with the address of a variable (or of a
// getter) and their type; a monitoring client may read them later.
class Registry {
 public:
  struct Item {
    std::string name;
    std::uint32_t id = 0;
    std::int32_t enableCount = 0;
    std::uint32_t clientId = 0;
    std::int32_t type = 0;
    void* value = nullptr;
  };

  struct Group {
    std::string name;
    std::uint32_t id = 0;
    std::uint32_t clientId = 0;
    std::uint32_t nextIndex = 1;
    std::int32_t enableCount = 0;
    std::int32_t secondFlagCount = 0;
    std::map<std::uint32_t, Item> items;
  };

  // Returns the group's id and whether it was created by this call.
  std::pair<std::uint32_t, bool> AddGroup(const std::string& name);

  // Adds an item to a group, or gives an existing item of that name the new
  // type and value. `status` receives 1 (new), 0 (existing) or -1 (no such
  // group). Returns the item id, 0 when there is no such group.
  std::uint32_t AddItem(std::uint32_t groupId, const std::string& name, std::int32_t type, void* value,
                        int* status = nullptr);

  // A copy of the item registered under "group/item", or an item with id 0.
  Item Find(const std::string& path);

 private:
  os::CriticalSection lock_;
  std::uint32_t groupCounter_ = 1;
  std::map<std::uint32_t, Group> groups_;
};

}  // namespace qd::debug
