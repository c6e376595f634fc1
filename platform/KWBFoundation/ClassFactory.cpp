/*
 * Maps class ids to creator functions in one table for the whole process, guarded by a mutex.
 * Registering parses the id text and stores the creator with its names; creating an object looks
 * the entry up, copies its creator and runs the copy. Callers get values and not references into
 * the table, so an entry can be replaced or removed at any time.
 */
#include "KWBFoundation/ClassFactory.h"

#include <map>
#include <mutex>

namespace KWB {

namespace {

// Gives std::map the ordering it needs; ids with equal bytes are one key, however their text was
// written.
struct GuidLess {
  bool operator()(const com::GUID& a, const com::GUID& b) const { return a.ToBytes() < b.ToBytes(); }
};

struct Registration {
  std::string idName;
  std::string className;
  ClassCreator creator;
  ClassCategoriesFunction categories;
};

struct Registry {
  std::mutex lock;
  std::map<com::GUID, Registration, GuidLess> classes;
};

Registry& TheRegistry() {
  // Never destroyed: libraries unregister nothing while the process ends.
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

std::vector<std::string> KWBGetClassCategories() { return {}; }

std::int32_t ClassFactory::RegisterKWBClass(std::string_view classID, std::string_view idName,
                                            std::string_view className, ClassCreator creator,
                                            ClassCategoriesFunction categories) {
  const std::optional<com::GUID> id = com::GUID::FromString(classID);
  // Refusing an empty function here means that each stored creator can be called without a further
  // check.
  if (!id || !creator) return -1;
  Registry& r = TheRegistry();
  std::lock_guard hold(r.lock);
  // Assigns through the index because insert or emplace would keep the earlier entry of a repeated
  // id.
  r.classes[*id] =
      Registration{std::string(idName), std::string(className), std::move(creator), std::move(categories)};
  return 0;
}

bool ClassFactory::UnregisterKWBClass(const com::GUID& classID) {
  Registry& r = TheRegistry();
  std::lock_guard hold(r.lock);
  return r.classes.erase(classID) != 0;
}

bool ClassFactory::IsRegistered(const com::GUID& classID) {
  Registry& r = TheRegistry();
  std::lock_guard hold(r.lock);
  return r.classes.count(classID) != 0;
}

std::string ClassFactory::GetClassName(const com::GUID& classID) {
  Registry& r = TheRegistry();
  std::lock_guard hold(r.lock);
  auto found = r.classes.find(classID);
  return found != r.classes.end() ? found->second.className : std::string();
}

InterfaceRef<KWBUnknown> CreateClassInstanceRef(const com::GUID& classID) {
  ClassCreator creator;
  {
    Registry& r = TheRegistry();
    std::lock_guard hold(r.lock);
    auto found = r.classes.find(classID);
    if (found == r.classes.end()) return {};
    // A copy, since another thread may remove or replace the entry once the lock is released.
    creator = found->second.creator;
  }
  // The creator runs outside the registry's lock: it may build singletons
  // that create further classes by id.
  InterfaceRef<KWBUnknown> object;
  creator(object);
  return object;
}

}  // namespace KWB
