/*
 * Exposes a tree of script objects as globals: objects are registered under a root held by value,
 * and both lookups, by dotted path and by property id, start from that root.
 */
#include "Source/TestScripting/Global.h"

#include "Source/TestScripting/ScriptObjectImpl.h"

namespace kelvra::testengine {

Global::Global() {
  // Held by value: no count may ever delete it.
  root_.SetStatic(true);
  setPropertyManager(&root_.GetImpl()->GetPropertyManager());
}

Global::~Global() = default;

void Global::RegisterObject(const std::string& name, const ScriptObject::Ptr& object) {
  root_.RegisterChildObject(name, object);
}

void Global::UnregisterObject(const std::string& name) { root_.UnregisterChildObject(name); }

// Walks one segment at a time: "app.test" looks up "app" in the root, then "test" in that child. A
// trailing dot is ignored, so "app." gives "app", and a null path is treated as empty.
ScriptObject::Ptr Global::FindObject(const char* path) const {
  const std::string text = path ? path : "";
  const ScriptObject* current = &root_;
  ScriptObject::Ptr found;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string segment =
        text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    found = current->GetChildObject(segment);
    if (!found) return {};
    current = found.get();
    if (dot == std::string::npos || dot + 1 >= text.size()) return found;
    start = dot + 1;
  }
}

// Goes from id to item name to child object; result stays untouched when either step finds
// nothing.
int Global::get(ZqCore::LiveObject* object, std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  (void)object;
  ScriptItemMap* items = root_.GetImpl()->GetItemMap();
  const ScriptItemPtr item = items ? items->Find(id) : ScriptItemPtr();
  if (item) {
    const ScriptObject::Ptr child = root_.GetChildObject(item->GetName());
    if (child) result.setLiveObject(child->GetLiveObj(), 0);
  }
  return setError(0, id, &error, false);
}

}  // namespace kelvra::testengine
