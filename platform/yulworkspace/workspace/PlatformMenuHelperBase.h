#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QAction;

namespace yulworkspace::workspace {

// Lists the workspaces in the Workspace submenu: after the items the menu
// had when the helper was made, a separator and one item per workspace,
// checked for the current one. The items' command ids come from the
// reserver (the framework's synthetic ids); choosing one hands its id to the
// command sink, which routes it like any menu command.
class PlatformMenuHelperBase {
 public:
  // Returns the first id of `count` consecutive command ids.
  using CommandReserver = std::function<std::int32_t(std::uint32_t count)>;
  using CommandSink = std::function<void(std::int32_t command)>;

  PlatformMenuHelperBase(QMenu* menu, CommandReserver reserver, CommandSink sink = {});
  virtual ~PlatformMenuHelperBase();
  PlatformMenuHelperBase(const PlatformMenuHelperBase&) = delete;
  PlatformMenuHelperBase& operator=(const PlatformMenuHelperBase&) = delete;

  void SetWorkspaceItems(const std::vector<std::u16string>& names, const std::u16string& current);
  // The workspace a command id stands for.
  std::optional<std::u16string> WorkspaceForCommand(std::int32_t command) const;
  std::optional<std::int32_t> CommandForWorkspace(const std::u16string& name) const;
  QMenu* GetMenu() const { return menu_.data(); }

 private:
  std::int32_t IdFor(std::size_t index);

  QPointer<QMenu> menu_;
  CommandReserver reserver_;
  CommandSink sink_;
  std::vector<QPointer<QAction>> added_;
  std::vector<std::int32_t> ids_;
  std::map<std::int32_t, std::u16string> names_;
};

}  // namespace yulworkspace::workspace
