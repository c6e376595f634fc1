/*
 * Maps class names to adapters in one mutex-guarded registry, which constructors fill, destructors
 * clear and Find reads, while ApplyAll runs an adapter's whole parent chain.
 */
#include "yului/ui/UI_NodeAdapterBase.h"

#include <map>
#include <mutex>
#include <vector>

namespace yului::ui {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, const UI_NodeAdapterBase*, std::less<>> adapters;
};

// Never deleted, so adapters destroyed as statics at process exit can still lock it.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

UI_NodeAdapterBase::UI_NodeAdapterBase(std::string name, const UI_NodeAdapterBase* parent, bool creatable,
                                       bool)
    : name_(std::move(name)), parent_(parent), creatable_(creatable) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.adapters[name_] = this;
}

UI_NodeAdapterBase::~UI_NodeAdapterBase() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.adapters.find(name_);
  // A later adapter of the same name may have taken the entry, which must then stay.
  if (it != r.adapters.end() && it->second == this) r.adapters.erase(it);
}

void UI_NodeAdapterBase::ApplyAll(UI_Node& node, UI_LayoutSection& section) const {
  std::vector<const UI_NodeAdapterBase*> chain;
  for (const UI_NodeAdapterBase* a = this; a; a = a->parent_) chain.push_back(a);
  // Base classes go first, so a derived class can override their settings; a failed section stops
  // the rest.
  for (auto it = chain.rbegin(); it != chain.rend() && !section.Failed(); ++it) (*it)->Apply(node, section);
}

const UI_NodeAdapterBase* UI_NodeAdapterBase::Find(std::string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.adapters.find(name);
  return it == r.adapters.end() ? nullptr : it->second;
}

}  // namespace yului::ui
