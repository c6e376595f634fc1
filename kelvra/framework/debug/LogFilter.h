#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "framework/debug/Registry.h"
#include "framework/os/CriticalSection.h"

namespace qd::debug {

// Which groups and items a connected client wants: every group and item the
// registry knows, each with an enabled flag (clear at first). Changes are
// passed on to the registry's counts.
class LogFilter : public Registry::Listener {
 public:
  // Registers with `registry`, which tells it of everything there is.
  explicit LogFilter(Registry& registry);
  ~LogFilter() override;
  LogFilter(const LogFilter&) = delete;
  LogFilter& operator=(const LogFilter&) = delete;

  void GroupAdded(std::uint32_t id, const std::string& name) override;
  void ItemAdded(std::uint32_t id, const std::string& name, const Registry::Item* item) override;
  void EnabledChanged(std::uint32_t, bool) override {}
  void SecondFlagChanged(std::uint32_t, bool) override {}

  // A group id (no bits above the low 8) or an item id.
  void SetEnabled(std::uint32_t id, bool enabled);
  void SetSecondFlag(std::uint32_t groupId, bool flag);
  // The item's record when it is enabled, else null.
  const Registry::Item* Lookup(std::uint32_t itemId);

 private:
  struct FilterItem {
    bool enabled = false;
    const Registry::Item* item = nullptr;
  };
  struct FilterGroup {
    bool enabled = false;
    bool secondFlag = false;
    std::map<std::uint32_t, FilterItem> items;
  };

  os::CriticalSection lock_;
  Registry& registry_;
  std::map<std::uint32_t, FilterGroup> groups_;
};

}  // namespace qd::debug
