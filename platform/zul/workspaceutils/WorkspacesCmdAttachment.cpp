/*
 * Runs the workspace commands of a menu by passing them to the workspace manager, with dialogs for
 * naming and deleting. The menu helper maps the command ids of the listed workspaces back to
 * names, so it is asked only after the three fixed ids have failed to match. Changes reach the
 * menu through a listener on the manager, which rebuilds the list. Without a manager no command is
 * handled.
 */
#include "zul/workspaceutils/WorkspacesCmdAttachment.h"

#include <QMenu>
#include <algorithm>

#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/ui/UI_Dialog.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/PlatformMenuHelperBase.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/ParamString.h"

namespace zul::workspaceutils {

using yulcore::config::Localize;

namespace {

yului::ui::UI_Node* MainWindow(yulworkspace::workspace::Workspace* workspace) {
  return workspace ? workspace->GetMainTopLevelWindow() : nullptr;
}

yului::drawbot::SupplierInterface* Supplier(yulworkspace::workspace::Workspace* workspace) {
  return workspace ? workspace->GetDrawSupplier() : nullptr;
}

// Strips spaces and tabs only; a text of nothing else becomes empty, which NewWorkspace takes as
// no name given.
std::u16string Trim(const std::u16string& text) {
  std::size_t first = text.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u" \t") - first + 1);
}

}  // namespace

QMenu* GetWorkspaceSubMenu(uisupport::MenuHandle menuBar, uisupport::CommandID revertId) {
  return uisupport::FindSubMenuHolding(menuBar, revertId);
}

WorkspacesCmdAttachment::WorkspacesCmdAttachment(yulworkspace::workspace::Workspace* workspace,
                                                 yulworkspace::workspace::ManagerBase* manager,
                                                 yulworkspace::workspace::PlatformMenuHelperBase* menuHelper,
                                                 uisupport::CommandID newId, uisupport::CommandID revertId,
                                                 uisupport::CommandID deleteId)
    : workspace_(workspace),
      manager_(manager),
      menu_(menuHelper),
      newId_(newId),
      revertId_(revertId),
      deleteId_(deleteId) {
  // The callback captures this, so the object must stay at its address and the destructor must
  // remove the listener. The direct call after it fills the list for the first time, without
  // waiting for a change.
  if (manager_) listener_ = manager_->AddChangeListener([this] { RefreshMenu(); });
  RefreshMenu();
}

WorkspacesCmdAttachment::~WorkspacesCmdAttachment() {
  // Uses the manager, which must therefore still exist when the attachment is destroyed; it is not
  // owned here.
  if (manager_) manager_->RemoveChangeListener(listener_);
}

void WorkspacesCmdAttachment::RefreshMenu() {
  // Names and current name are read together from the manager, so each refresh replaces the list
  // from its present state.
  if (menu_ && manager_)
    menu_->SetWorkspaceItems(manager_->GetWorkspaceNames(), manager_->GetCurrentWorkspaceName());
}

bool WorkspacesCmdAttachment::DoCommand(uisupport::CommandID command) {
  if (!manager_) return false;
  if (command == newId_) {
    NewWorkspace();
    return true;
  }
  if (command == revertId_) {
    manager_->RevertCurrentWorkspace();
    return true;
  }
  if (command == deleteId_) {
    DeleteWorkspace();
    return true;
  }
  if (menu_) {
    // An id the helper does not know gives no name, and the command is then reported as not
    // handled.
    if (std::optional<std::u16string> name = menu_->WorkspaceForCommand(command)) {
      manager_->SetCurrentWorkspace(*name);
      return true;
    }
  }
  return false;
}

bool WorkspacesCmdAttachment::DoCommandEnablement(uisupport::CommandID command, bool& enabled, bool& checked,
                                                  std::u16string&) {
  if (!manager_) return false;
  if (command == newId_) {
    enabled = true;
  } else if (command == revertId_) {
    // An empty current name means there is nothing to revert to.
    enabled = !manager_->GetCurrentWorkspaceName().empty();
  } else if (command == deleteId_) {
    // Uses the same built-in test as DeleteWorkspace, so the item is enabled only when that dialog
    // would have a name to offer.
    std::vector<std::u16string> names = manager_->GetWorkspaceNames();
    enabled = std::any_of(names.begin(), names.end(),
                          [this](const std::u16string& n) { return !manager_->IsBuiltInWorkspace(n); });
  } else if (std::optional<std::u16string> name =
                 menu_ ? menu_->WorkspaceForCommand(command) : std::nullopt) {
    enabled = true;
    // Compared by name at each query, so the check mark follows the manager's current workspace.
    checked = *name == manager_->GetCurrentWorkspaceName();
  } else {
    return false;
  }
  return true;
}

void WorkspacesCmdAttachment::NewWorkspace() {
  std::u16string title = Localize("$$$/zul/Workspaces/NewTitle=New Workspace");
  std::u16string name = Localize("$$$/zul/Workspaces/NewDefaultName=Workspace");
  // Finds a free name to propose. With "Workspace" and "Workspace 1" both taken, the first pass
  // tries "Workspace 1", the second gives "Workspace 2", and the loop ends there.
  for (int n = 1; manager_->HasNamedWorkspace(name); ++n)
    name = zul::utility::ParamString(Localize("$$$/zul/Workspaces/NewNumberedName=Workspace ^1"),
                                     std::u16string(yulcore::ToUTF16(std::to_string(n))));
  // The name goes in as the proposal and holds the user's entry afterwards; a cancelled box leaves
  // everything unchanged.
  if (!yului::dialogs::SimpleInputBox(Supplier(workspace_), title, Localize("$$$/zul/Workspaces/Name=Name:"),
                                      name, MainWindow(workspace_)))
    return;
  name = Trim(name);
  if (name.empty()) return;
  // Tested again after trimming, because the user may have typed a name other than the free one
  // proposed.
  if (manager_->HasNamedWorkspace(name)) {
    yului::dialogs::ShowCaution(
        Supplier(workspace_), title,
        zul::utility::ParamString(
            Localize("$$$/zul/Workspaces/Exists=A workspace named \"^1\" exists already."), name),
        MainWindow(workspace_));
    return;
  }
  // The menu is not refreshed here; the new entry depends on the manager calling the change
  // listener.
  if (!manager_->SaveCurrentWorkspaceAs(name))
    yului::dialogs::ShowStop(Supplier(workspace_), title,
                             Localize("$$$/zul/Workspaces/NotSaved=The workspace could not be saved."),
                             MainWindow(workspace_));
}

void WorkspacesCmdAttachment::DeleteWorkspace() {
  // The order of this list matters: the popup shows it as it stands, and the chosen index is
  // looked up in it again after the dialog closes.
  std::vector<std::u16string> names;
  for (const std::u16string& n : manager_->GetWorkspaceNames())
    if (!manager_->IsBuiltInWorkspace(n)) names.push_back(n);
  std::u16string title = Localize("$$$/zul/Workspaces/DeleteTitle=Delete Workspace");
  // Still needed although the menu item is disabled in this case, since DoCommand does not check
  // enablement.
  if (names.empty()) {
    yului::dialogs::ShowNote(
        Supplier(workspace_), title,
        Localize("$$$/zul/Workspaces/NoneToDelete=There is no workspace of your own to delete."),
        MainWindow(workspace_));
    return;
  }
  // Which one: the current one when it is the user's, else the first.
  constexpr float kWidth = 340, kHeight = 110, kMargin = 12;
  boost::intrusive_ptr<yului::ui::UI_Dialog> dialog(new yului::ui::UI_Dialog(
      Supplier(workspace_), title, {}, {kWidth, kHeight}, false, MainWindow(workspace_)));
  dialog->SetDialogName("DeleteWorkspace");
  boost::intrusive_ptr<yului::controls::UI_StaticText> label(new yului::controls::UI_StaticText);
  label->SetValue(Localize("$$$/zul/Workspaces/DeleteLabel=Workspace:"));
  label->UI_SetLocalRectF({kMargin, 16, 90, 18});
  boost::intrusive_ptr<yului::controls::UI_Popup> popup(new yului::controls::UI_Popup);
  popup->SetID("ID_WORKSPACE_POPUP");
  popup->SetItems(names);
  // A built-in current workspace is not in the filtered list, so the search ends at names.end()
  // and index 0 is selected.
  auto current = std::find(names.begin(), names.end(), manager_->GetCurrentWorkspaceName());
  popup->SetValue(current == names.end() ? 0 : static_cast<int>(current - names.begin()));
  // The popup starts at 108 and is 340 - 24 - 96 = 220 wide, so it ends at 328, the right margin.
  popup->UI_SetLocalRectF({kMargin + 96, 14, kWidth - 2 * kMargin - 96, 22});
  boost::intrusive_ptr<yului::controls::UI_TextButton> ok(new yului::controls::UI_TextButton),
      cancel(new yului::controls::UI_TextButton);
  ok->SetID("ID_BTN_OK");
  ok->SetText(Localize("$$$/zul/Workspaces/Delete=Delete"));
  ok->UI_SetLocalRectF({kWidth - kMargin - 80, kHeight - kMargin - 24, 80, 24});
  cancel->SetID("ID_BTN_CANCEL");
  cancel->SetText(Localize("$$$/zul/Workspaces/Cancel=Cancel"));
  // Cancel starts at 340 - 12 - 168 = 160 and ends at 240, which leaves a gap of 8 before the
  // other button at 248.
  cancel->UI_SetLocalRectF({kWidth - kMargin - 168, kHeight - kMargin - 24, 80, 24});
  for (const yului::ui::UI_NodeP& n : {yului::ui::UI_NodeP(label), yului::ui::UI_NodeP(popup),
                                       yului::ui::UI_NodeP(cancel), yului::ui::UI_NodeP(ok)})
    dialog->ChildPushBack(n);
  // Tells the dialog which button confirms and which cancels; adding them as children only places
  // them in it.
  dialog->SetButtons(ok, cancel);
  // Any result other than kOK leaves the workspaces untouched.
  if (dialog->RunModal() != yului::ui::UI_DialogViewContainer::kOK) return;
  int chosen = popup->GetValue();
  // The popup's value is checked against the list before it is used as an index, so a value
  // outside it, such as -1, deletes nothing.
  if (chosen >= 0 && static_cast<std::size_t>(chosen) < names.size())
    manager_->DeleteWorkspace(names[static_cast<std::size_t>(chosen)]);
}

}  // namespace zul::workspaceutils
