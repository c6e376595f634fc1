/*
 * Keeps one client's on/off choices for the registry's groups and items. The registry fills the
 * map through the listener calls, and the setters record a choice here first, then pass real
 * changes on to the registry's counts.
 */
#include "framework/debug/LogFilter.h"

namespace qd::debug {

// The registry calls GroupAdded and ItemAdded back before this returns, which works because the
// members are already constructed.
LogFilter::LogFilter(Registry& registry) : registry_(registry) { registry_.AddListener(this); }

LogFilter::~LogFilter() { registry_.RemoveListener(this); }

void LogFilter::GroupAdded(std::uint32_t id, const std::string&) {
  os::CriticalSectionLock hold(lock_);
  groups_[id & 0xFF];
}

void LogFilter::ItemAdded(std::uint32_t id, const std::string&, const Registry::Item* item) {
  os::CriticalSectionLock hold(lock_);
  groups_[id & 0xFF].items[id] = FilterItem{false, item};
}

void LogFilter::SetEnabled(std::uint32_t id, bool enabled) {
  bool changed = false;
  {
    os::CriticalSectionLock hold(lock_);
    auto g = groups_.find(id & 0xFF);
    if (g == groups_.end()) return;
    bool* flag = &g->second.enabled;
    // Bits above the low 8 mean an item: 0x203 is an item of group 3, while 3 is the group itself.
    if ((id >> 8) != 0) {
      auto i = g->second.items.find(id);
      if (i == g->second.items.end()) return;
      flag = &i->second.enabled;
    }
    // Repeating a setting must not reach the registry, which would count it a second time.
    changed = *flag != enabled;
    *flag = enabled;
  }
  // The registry takes its own lock and calls its listeners, this one
  // among them: never while holding ours.
  if (changed) registry_.SetEnabled(id, enabled);
}

void LogFilter::SetSecondFlag(std::uint32_t groupId, bool flag) {
  bool changed = false;
  {
    os::CriticalSectionLock hold(lock_);
    auto g = groups_.find(groupId & 0xFF);
    if (g == groups_.end()) return;
    changed = g->second.secondFlag != flag;
    g->second.secondFlag = flag;
  }
  if (changed) registry_.SetSecondFlag(groupId, flag);
}

const Registry::Item* LogFilter::Lookup(std::uint32_t itemId) {
  os::CriticalSectionLock hold(lock_);
  auto g = groups_.find(itemId & 0xFF);
  if (g == groups_.end()) return nullptr;
  auto i = g->second.items.find(itemId);
  // Only the item's own flag decides; the group's flag is not consulted.
  if (i == g->second.items.end() || !i->second.enabled) return nullptr;
  return i->second.item;
}

}  // namespace qd::debug
