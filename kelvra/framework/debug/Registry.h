#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/os/CriticalSection.h"

namespace qd::debug {

// Named diagnostic values, grouped: a path is a group name, '/' and an item
// name. Values are registered once with the address of a variable (or of a
// getter) and their type; a monitoring client may read them later.
//
// Ids: a group id is 8 bits (1 to 255); an item id is its index within the
// group (from 1) shifted left by 8, with the group id below.
class Registry {
 public:
  static constexpr std::uint32_t kMaxGroups = 255;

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

  // Told of every group and item and of every change of their flags. The
  // registry calls its listeners while holding its lock.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void GroupAdded(std::uint32_t id, const std::string& name) = 0;
    // `item` stays valid as long as the registry.
    virtual void ItemAdded(std::uint32_t id, const std::string& name, const Item* item) = 0;
    virtual void EnabledChanged(std::uint32_t id, bool enabled) = 0;
    virtual void SecondFlagChanged(std::uint32_t id, bool flag) = 0;
  };

  // Returns the group's id and whether it was created by this call; id 0
  // when all 255 group ids are taken.
  std::pair<std::uint32_t, bool> AddGroup(const std::string& name);

  // Adds an item to a group, or gives an existing item of that name the new
  // type and value. `status` receives 1 (new), 0 (existing) or -1 (no such
  // group). Returns the item id, 0 when there is no such group.
  std::uint32_t AddItem(std::uint32_t groupId, const std::string& name, std::int32_t type, void* value,
                        int* status = nullptr);

  // Counts a group's or an item's enabling up (flag set) or down. 1 while
  // the count is not 0, else 0; -1 no such group, -2 no such item.
  std::int32_t SetEnabled(std::uint32_t id, bool enabled);
  // The same for a group's second flag.
  std::int32_t SetSecondFlag(std::uint32_t groupId, bool flag);
  // The id the client gave a group or item.
  std::int32_t SetClientId(std::uint32_t id, std::uint32_t clientId);

  // A new listener is told of every group and item there already is.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // A copy of the item registered under "group/item", or an item with id 0.
  Item Find(const std::string& path);

  // For walking the groups in id order: hold the lock meanwhile.
  os::CriticalSection& lock() { return lock_; }
  const std::map<std::uint32_t, Group>& groups() const { return groups_; }

 private:
  os::CriticalSection lock_;
  std::uint32_t groupCounter_ = 1;
  std::map<std::uint32_t, Group> groups_;
  std::vector<Listener*> listeners_;
};

}  // namespace qd::debug
