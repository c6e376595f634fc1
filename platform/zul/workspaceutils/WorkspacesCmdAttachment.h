#pragma once

#include <memory>

#include "zul/uisupport/CommandAttachment.h"
#include "zul/uisupport/Menus.h"

class QMenu;

namespace yulworkspace::workspace {
class Workspace;
class ManagerBase;
class PlatformMenuHelperBase;
}  // namespace yulworkspace::workspace

namespace zul::workspaceutils {

// The Workspace submenu of a menu bar: the submenu, at any depth, that holds
// the item `revertId` (null when there is none).
QMenu* GetWorkspaceSubMenu(uisupport::MenuHandle menuBar, uisupport::CommandID revertId = 35513);

// The commands of the Workspace submenu: New Workspace (asks a name and
// keeps the current layout under it), Revert Workspace (drops the changes to
// the current one), Delete Workspace (asks which of the user's workspaces to
// delete), and one item per workspace, checked for the current one, which
// makes it current. The menu helper lists the workspaces under ids it
// reserves; the attachment owns it and keeps its list up to date.
class WorkspacesCmdAttachment : public uisupport::CommandAttachment {
 public:
  WorkspacesCmdAttachment(yulworkspace::workspace::Workspace* workspace,
                          yulworkspace::workspace::ManagerBase* manager,
                          yulworkspace::workspace::PlatformMenuHelperBase* menuHelper,
                          uisupport::CommandID newId, uisupport::CommandID revertId,
                          uisupport::CommandID deleteId);
  ~WorkspacesCmdAttachment() override;

  bool DoCommand(uisupport::CommandID command) override;
  bool DoCommandEnablement(uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

 private:
  void RefreshMenu();
  void NewWorkspace();
  void DeleteWorkspace();

  yulworkspace::workspace::Workspace* workspace_;
  yulworkspace::workspace::ManagerBase* manager_;
  std::unique_ptr<yulworkspace::workspace::PlatformMenuHelperBase> menu_;
  uisupport::CommandID newId_, revertId_, deleteId_;
  int listener_ = 0;
};

}  // namespace zul::workspaceutils
