/*
 * Keeps a script object's items under the ids its property manager uses. Add reuses the id of a
 * known name or registers a new one, and Find serves calls by id. Removal changes only this map,
 * so the manager still knows the name.
 */
#include "Source/TestScripting/ScriptItemMap.h"

namespace kelvra::testengine {

void ScriptItemMap::Add(const ScriptItemPtr& item, ZqCore::LivePropertyManager& manager) {
  if (!item) return;
  const std::string name = item->GetName();
  std::int32_t id = 0;
  // The 0x10000 bit goes to the lookup separately, so a method's 0x10005 becomes 5 here.
  std::int32_t type = item->GetProperties() & ~0x10000;
  if (manager.getIDForName(ZqCore::String(name.c_str()), id, type, 0x10000) == 0) {
    items_[id] = item;
    return;
  }
  // Counted up before use, so the first id given out is 0x61616162.
  id = ++nextId_;
  items_[id] = item;
  manager.registerProperty(ZqCore::String(name.c_str()), id, item->GetProperties(), nullptr);
}

void ScriptItemMap::RemoveByName(const std::string& name) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second->GetName() == name) {
      items_.erase(it);
      return;
    }
  }
}

void ScriptItemMap::Remove(const ScriptItem* item) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second.get() == item) {
      items_.erase(it);
      return;
    }
  }
}

ScriptItemPtr ScriptItemMap::Find(std::int32_t id) const {
  auto it = items_.find(id);
  return it == items_.end() ? ScriptItemPtr() : it->second;
}

}  // namespace kelvra::testengine
