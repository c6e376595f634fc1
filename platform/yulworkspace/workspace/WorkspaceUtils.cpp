/*
 * Stateless helpers that turn requests about tab types or panels into calls on a Workspace, each
 * tolerating a null workspace. Most start from GetAllTabPanels, whose flag says whether hidden
 * panels are included, and then pick a panel by type, hidden state or position. Showing goes
 * through FocusTab, for hidden panels too, so there is no separate step to unhide one.
 */
#include "yulworkspace/workspace/WorkspaceUtils.h"

#include <QCursor>
#include <algorithm>

#include "yulworkspace/workspace/Workspace.h"

namespace yulworkspace::workspace {

bool WorkspaceUtils::ToggleTabState(Workspace* workspace, const std::string& tabType, bool show) {
  if (!workspace) return false;
  std::vector<TabPanel*> panels;
  FindAllTabsOfType(workspace, tabType, panels);
  if (!show) {
    bool any = false;
    for (TabPanel* panel : panels) {
      // Hidden panels are in the list too; skipping them makes the result tell whether this call
      // hid anything.
      if (workspace->IsHidden(panel)) continue;
      workspace->HideTab(panel);
      any = true;
    }
    return any;
  }
  if (panels.empty()) return workspace->CreateTab(tabType) != nullptr;
  // The panel already in front of the user's frame, else the first one.
  TabPanel* chosen = panels.front();
  if (TabPanel* focused = workspace->GetFocusedTabPanel())
    if (std::find(panels.begin(), panels.end(), focused) != panels.end()) chosen = focused;
  workspace->FocusTab(chosen);
  return true;
}

bool WorkspaceUtils::ToggleTabState(Workspace* workspace, TabPanel* panel, bool show) {
  // A panel that belongs to another workspace is refused.
  if (!workspace || !panel || panel->GetWorkspace() != workspace) return false;
  if (show)
    workspace->FocusTab(panel);
  else
    workspace->HideTab(panel);
  return true;
}

TabPanel* WorkspaceUtils::CreateOrReanimateTab(Workspace* workspace, const std::string& tabType) {
  if (!workspace) return nullptr;
  // Shown panels of the type are passed over, so a second one is created when none is hidden.
  for (TabPanel* panel : workspace->GetAllTabPanels(true)) {
    if (panel->GetTabType() == tabType && workspace->IsHidden(panel)) {
      workspace->FocusTab(panel);
      return panel;
    }
  }
  return workspace->CreateTab(tabType);
}

void WorkspaceUtils::FindAllTabsOfType(Workspace* workspace, const std::string& tabType,
                                       std::vector<TabPanel*>& out) {
  out.clear();
  if (!workspace) return;
  for (TabPanel* panel : workspace->GetAllTabPanels(true))
    if (panel->GetTabType() == tabType) out.push_back(panel);
}

// The result says whether the question could be answered; the answer itself is in `shown`.
bool WorkspaceUtils::TabIsShown(Workspace* workspace, const std::string& tabType, bool& shown) {
  shown = false;
  if (!workspace) return false;
  for (TabPanel* panel : workspace->GetAllTabPanels(false))
    if (panel->GetTabType() == tabType) shown = true;
  return true;
}

bool WorkspaceUtils::TabIsShown(Workspace* workspace, const TabPanel* panel) {
  return workspace && panel && panel->GetFrame() && !workspace->IsHidden(panel);
}

bool WorkspaceUtils::ToggleThisFrameMaximizationState(Workspace* workspace) {
  if (!workspace) return false;
  QPoint pointer = QCursor::pos();
  Frame* frame =
      workspace->FrameAtGlobalPoint({static_cast<float>(pointer.x()), static_cast<float>(pointer.y())});
  // With the pointer outside the frames, a maximised frame comes before the focused panel's, so
  // that it can be put back.
  if (!frame) frame = workspace->GetMaximizedFrame();
  if (!frame)
    if (TabPanel* focused = workspace->GetFocusedTabPanel()) frame = focused->GetFrame();
  if (!frame) return false;
  workspace->ToggleFrameMaximized(frame);
  return true;
}

bool WorkspaceUtils::ChangeFocusTabPanel(Workspace* workspace, bool forward) {
  if (!workspace) return false;
  std::vector<TabPanel*> panels = workspace->GetAllTabPanels(false);
  if (panels.empty()) return false;
  auto it = std::find(panels.begin(), panels.end(), workspace->GetFocusedTabPanel());
  std::size_t index;
  // Without a focused panel in the list, going forward starts at the first panel and going back at
  // the last. The backward step adds the size before taking 1 off, so the unsigned index can't
  // wrap: from 0 of 3 it is (0 + 3 - 1) % 3 = 2.
  if (it == panels.end())
    index = forward ? 0 : panels.size() - 1;
  else if (forward)
    index = (static_cast<std::size_t>(it - panels.begin()) + 1) % panels.size();
  else
    index = (static_cast<std::size_t>(it - panels.begin()) + panels.size() - 1) % panels.size();
  workspace->FocusTab(panels[index]);
  return true;
}

}  // namespace yulworkspace::workspace
