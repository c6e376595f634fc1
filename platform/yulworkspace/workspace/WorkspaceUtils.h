#pragma once

#include <string>
#include <vector>

namespace yulworkspace::workspace {

class Workspace;
class TabPanel;

// What the program does to panels through the workspace: show, hide, find
// and cycle them, and maximise a frame.
class WorkspaceUtils {
 public:
  // `show` true: the panel of `tabType` is shown (created when none exists,
  // brought back when hidden) and brought to the front with the focus;
  // false: every shown panel of the type is hidden. False when nothing could
  // be done (no such panel kind).
  static bool ToggleTabState(Workspace* workspace, const std::string& tabType, bool show);
  // The same for one panel.
  static bool ToggleTabState(Workspace* workspace, TabPanel* panel, bool show);
  // A hidden panel of the type shown again, else a new one.
  static TabPanel* CreateOrReanimateTab(Workspace* workspace, const std::string& tabType);
  // Every panel of the type, shown ones in workspace order, then hidden ones.
  static void FindAllTabsOfType(Workspace* workspace, const std::string& tabType,
                                std::vector<TabPanel*>& out);
  // Whether a panel of the type is shown in a frame; false when the
  // question cannot be answered (no workspace).
  static bool TabIsShown(Workspace* workspace, const std::string& tabType, bool& shown);
  static bool TabIsShown(Workspace* workspace, const TabPanel* panel);
  // Maximises the frame under the mouse pointer, or else the focused
  // panel's, or puts a maximised frame back; false when there is neither.
  static bool ToggleThisFrameMaximizationState(Workspace* workspace);
  // Moves the focus to the next (or previous) shown panel, across frames,
  // wrapping around; false when there is no panel.
  static bool ChangeFocusTabPanel(Workspace* workspace, bool forward);
};

}  // namespace yulworkspace::workspace
