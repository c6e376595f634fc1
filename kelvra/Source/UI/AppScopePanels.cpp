// The open Waveform Monitor and Histogram panels: the application's list of
// them, their items in the Window menu and the settings sets they hold.
#include <QMenuBar>
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/Menus.h"

namespace kelvra::ui {

namespace {

// The Window submenu that lists the panels of a kind: the one holding the
// kind's "New ..." command, in the menu bar of the panel's workspace.
QMenu* PanelSubMenu(yulworkspace::workspace::TabPanel* panel, std::uint32_t newCommand) {
  yulworkspace::workspace::Workspace* workspace = panel->GetWorkspace();
  if (workspace == nullptr || workspace->GetMainTopLevelWindow() == nullptr) return nullptr;
  QMenuBar* bar = workspace->GetMainTopLevelWindow()->GetMenuBar();
  return bar != nullptr ? zul::uisupport::FindSubMenuHolding(bar, newCommand) : nullptr;
}

void AddPanelItem(yulworkspace::workspace::TabPanel* panel, std::uint32_t newCommand) {
  if (QMenu* menu = PanelSubMenu(panel, newCommand))
    zul::uisupport::AppendItem(menu, panel->GetDisplayName(), App::kScopePanelItemBase + panel->GetID());
}

void RemovePanelItem(yulworkspace::workspace::TabPanel* panel, std::uint32_t newCommand) {
  QMenu* menu = PanelSubMenu(panel, newCommand);
  if (menu == nullptr) return;
  const int at = zul::uisupport::GetItemPosition(menu, App::kScopePanelItemBase + panel->GetID());
  if (at >= 0) zul::uisupport::RemoveItem(menu, static_cast<std::uint32_t>(at));
}

}  // namespace

void App::AddWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  if (panel == nullptr) return;
  AddPanelItem(panel, kNewWaveformMonitorCommand);
  scopePanels_.push_back(panel);
}

void App::AddHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  if (panel == nullptr) return;
  AddPanelItem(panel, kNewHistogramCommand);
  scopePanels_.push_back(panel);
}

void App::RemoveWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  if (panel == nullptr) return;
  // While the workspace is taken down at the end the menu goes with it.
  if (!workspaceTerminating_) RemovePanelItem(panel, kNewWaveformMonitorCommand);
  std::erase(scopePanels_, panel);
}

void App::RemoveHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  if (panel == nullptr) return;
  if (!workspaceTerminating_) RemovePanelItem(panel, kNewHistogramCommand);
  std::erase(scopePanels_, panel);
}

void App::ReleaseWaveformPanelSettings(qd::property::IPropertySet* settings) {
  Preferences().ReleaseWaveformPanelSettings(settings);
}

void App::ReleaseHistogramPanelSettings(qd::property::IPropertySet* settings) {
  Preferences().ReleaseHistogramPanelSettings(settings);
}

}  // namespace kelvra::ui
