#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptItem.h"

namespace kelvra::testengine {

// The items of one script object by the id the engine knows them by. A name
// keeps its id for the life of the object, so an item registered again under
// a name is reached through the old id.
class ScriptItemMap {
 public:
  static constexpr std::int32_t kFirstId = 0x61616161;  // "aaaa"

  void Add(const ScriptItemPtr& item, ZqCore::LivePropertyManager& manager);
  // The first item (lowest id) of that name; nothing when there is none.
  void RemoveByName(const std::string& name);
  void Remove(const ScriptItem* item);
  ScriptItemPtr Find(std::int32_t id) const;
  std::size_t Size() const { return items_.size(); }

 private:
  std::map<std::int32_t, ScriptItemPtr> items_;
  std::int32_t nextId_ = kFirstId;
};

}  // namespace kelvra::testengine
