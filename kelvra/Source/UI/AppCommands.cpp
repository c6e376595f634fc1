// The application's answers to commands: what each id does, and the enabled,
// checked and text state of its menu item. Ids the application does not know
// go on along the framework's chain.
#include <functional>

#include "Source/UI/App.h"
#include "Source/UI/Dialogs/UserMessages.h"
#include "Source/UI/MessageBoxes.h"
#include "Source/UI/UsageDataProgramme.h"
#include "Source/UI/WelcomeScreen.h"
#include "Source/UI/WorkspaceAccess.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "registry/Store.h"
#include "shell/ShellOpener.h"
#include "vhclient/HelpClient.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/OS_FileOpenDialog.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceUtils.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yulworkspace::workspace::WorkspaceUtils;
using zul::uisupport::CommandID;
using zul::uisupport::MenuHandle;

constexpr CommandID kRecentFirst = 35103, kRecentLast = 35112, kRecentMenu = 35151;
constexpr std::size_t kPathUnits = 1023;

// The panel commands of the Window menu and their tab type keys.
const char* PanelType(CommandID command) {
  switch (command) {
    case 35501:
      return "Kelvra_FieldMonitor";
    case 35505:
      return "Kelvra_MetadataEditor";
    case 35506:
      return "Kelvra_LevelMeters";
    case 35507:
      return "Kelvra_Aimwell";
    case 35508:
      return "Kelvra_ClipList";
    case 35522:
      return "Kelvra_VectorScope";
    case 35528:
      return "Kelvra_MediaBrowser";
    case 35529:
      return "Kelvra_CommentMarker";
    default:
      return nullptr;
  }
}

bool IsPreferencesPage(CommandID command) {
  switch (command) {
    case 35204:
    case 35205:
    case 35206:
    case 35207:
    case 35210:
    case 35211:
    case 35213:
    case 35214:
      return true;
    default:
      return false;
  }
}

// The address of the script-writing product's web page, a setting (empty
// unless set).
std::u16string PlotwellAddress() {
  auto value =
      registry::Store::Query(registry::Hive::kCurrentUser, u"Software\\Vostrel\\Kelvra\\5.0", u"PlotwellURL");
  return value ? value->AsString().value_or(u"") : std::u16string();
}

void WithBusyCursor(const std::function<void()>& work) {
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  resources->SetCursor(yului::utility::ResourceManager::kCursorBusy);
  work();
  resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
}

}  // namespace

yulworkspace::workspace::TabPanel* App::ScopePanelOfItem(CommandID command) const {
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (kScopePanelItemBase + static_cast<CommandID>(panel->GetID()) == command) return panel;
  return nullptr;
}

bool App::FocusNextTabOfType(const std::string& tabType) {
  std::vector<yulworkspace::workspace::TabPanel*> panels;
  WorkspaceUtils::FindAllTabsOfType(GetWorkspace(), tabType, panels);
  if (panels.empty()) return false;
  yulworkspace::workspace::TabPanel* focused = GetWorkspace()->GetFocusedTabPanel();
  auto it = std::find(panels.begin(), panels.end(), focused);
  yulworkspace::workspace::TabPanel* next =
      it == panels.end() || it + 1 == panels.end() ? panels.front() : *(it + 1);
  WorkspaceUtils::ToggleTabState(GetWorkspace(), next, true);
  return true;
}

bool App::OnCommand(CommandID command) {
  yului::ui::UI_Node* window = GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  if (const char* type = PanelType(command)) {
    WorkspaceUtils::ToggleTabState(GetWorkspace(), type, true);
    return true;
  }
  if (IsPreferencesPage(command)) {
    ShowPreferences(command);
    return true;
  }
  if (command >= kRecentFirst && command <= kRecentLast) {
    std::size_t index = static_cast<std::size_t>(command - kRecentFirst);
    if (index < RecentFilesSize())
      services_->OpenProject(
          (RecentFilesBegin() + static_cast<std::ptrdiff_t>(index))->substr(0, kPathUnits));
    return true;
  }
  if (yulworkspace::workspace::TabPanel* panel = ScopePanelOfItem(command)) {
    ToggleTabPanel(panel);
    return false;
  }
  switch (command) {
    case 35001:
      ShowAboutDialog();
      return true;
    case 35101:
      services_->NewProjectWithDialog();
      return true;
    case 35102:
      services_->OpenProjectWithDialog();
      return true;
    case 35113:
      shell::ShellOpener::Open(GetProjectFolder());
      return true;
    case 35117:
      EndEventLoop();
      return true;
    case 35118: {
      yului::dialogs::OS_FileOpenDialog dialog(
          window,
          {{Localize("$$$/ImportScriptDialog/FileFormats=Plotwell Script (*.PLTX)"), u"pltx", u"pltx"}}, 0, 0,
          GetDefaultProjectsFolder(), Localize("$$$/ImportScriptDialog/Title=Import Plotwell Script"));
      if (dialog.RunModal() == yului::dialogs::OS_FileDialogBase::kOK) {
        std::u16string file = dialog.GetFile();
        std::size_t dot = file.rfind(u'.');
        // Only a screenplay with the extension as the program writes it.
        if (dot != std::u16string::npos && file.substr(dot) == u".pltx") services_->ImportScriptFile(file);
      }
      return false;
    }
    case 35119:
      ExportCustomSchemas();
      return true;
    case 35120: {
      yului::dialogs::OS_FileOpenDialog dialog(
          window, {{Localize("$$$/ImportSchema/FileFormats=Custom Metadata Schema (*.xml)"), u"xml", u"xml"}},
          0, yului::dialogs::OS_FileOpenDialog::kSeveralFiles, GetDefaultProjectsFolder(),
          Localize("$$$/ImportSchema/Title=Import Custom Metadata Schema"));
      if (dialog.RunModal() == yului::dialogs::OS_FileDialogBase::kOK) ImportCustomSchemas(dialog.GetFiles());
      return true;
    }
    case 35121: {
      std::u16string address = PlotwellAddress();
      return !address.empty() && shell::ShellOpener::Open(address);
    }
    case 35122: {
      bool shown = false;
      WorkspaceUtils::TabIsShown(GetWorkspace(), "Kelvra_MediaBrowser", shown);
      if (!shown) WorkspaceUtils::ToggleTabState(GetWorkspace(), "Kelvra_MediaBrowser", true);
      ShowNoteAlert(
          Localize("$$$/MainMenu/FileMenu/ImportMenu/ImportClipsMsgTitle=Import Clips"),
          Localize("$$$/MainMenu/FileMenu/ImportMenu/ImportClipsMsg=To import clips, please use the Media "
                   "Browser, which has been opened for you. It provides special import options and manages "
                   "video content better than a standard file browser."));
      return false;
    }
    case 35123:
      services_->ExportShotList(false);
      return false;
    case 35124:
      services_->ExportShotList(true);
      return false;
    case 35125:
      services_->ExportSubproject();
      return false;
    case 35208:
      WithBusyCursor([] { UndoRedoMgr::Get()->Undo(); });
      return true;
    case 35209:
      WithBusyCursor([] { UndoRedoMgr::Get()->Redo(); });
      return true;
    case 35212:
      EditKeyboardShortcuts();
      return true;
    case 35215:
      SetCameraDateTime();
      return true;
    case 35216: {
      boost::intrusive_ptr<UserMessages> dialog(new UserMessages(DialogSupplier(), window));
      dialog->SetOkButtonOnFocus(true);
      dialog->RunModal();
      return true;
    }
    case 35257:
      TimestampPlaceholders();
      return true;
    case 35258:
      ClearTimestamps();
      return true;
    case 35510:
      LogUsageEvent("Application", "Workspaces", "New Workspace", 0, 0);
      return false;
    case 35523:
      if (FocusNextTabOfType("Kelvra_WaveformMonitor")) return false;
      NewWaveformMonitorPanel();
      return true;
    case 35524:
      NewWaveformMonitorPanel();
      return true;
    case 35525:
      if (FocusNextTabOfType("Kelvra_Histogram")) return false;
      NewHistogramPanel();
      return true;
    case 35526:
      NewHistogramPanel();
      return true;
    case 35601:
      DisplayVostrelHelpClientPage("AH_HOME");
      LogUsageEvent("Application", "Help", "Display Kelvra Help", 0, 0);
      return true;
    case 35603:
      ShowUsageDataDialog(window);
      return true;
    case 35815:
      if (services_->HasClipListPanel()) services_->LinkSelectedMedia();
      return true;
    case 35817:
      services_->StartClipAnalysis();
      return false;
    case 35818:
      services_->StopClipAnalysis();
      return false;
    case 39113:
      WorkspaceUtils::ToggleThisFrameMaximizationState(GetWorkspace());
      return true;
    case 39116:
    case 39117:
      WorkspaceUtils::ChangeFocusTabPanel(GetWorkspace(), command == 39116);
      return false;
    case 39118:
      if (yulworkspace::workspace::TabPanel* focused =
              GetWorkspace() ? GetWorkspace()->GetFocusedTabPanel() : nullptr)
        WorkspaceUtils::ToggleTabState(GetWorkspace(), focused, false);
      return false;
    default:
      return false;
  }
}

bool App::UpdateCommandState(CommandID command, bool& enabled, bool& checked, std::u16string& text) {
  if (const char* type = PanelType(command)) {
    enabled = true;
    bool shown = false;
    checked = WorkspaceUtils::TabIsShown(GetWorkspace(), type, shown) && shown;
    return true;
  }
  if (command == kRecentMenu || (command >= kRecentFirst && command <= kRecentLast)) {
    MenuHandle bar = GetMainMenu();
    if (bar == nullptr) return true;
    MenuHandle recent = zul::uisupport::GetSubMenu(zul::uisupport::GetSubMenu(bar, 0), recentMenuPosition_);
    if (RecentFilesSize() == 0) {
      enabled = false;
      return true;
    }
    if (recent != nullptr) {
      zul::uisupport::RemoveAllItems(recent);
      PruneRecentProjects();
      CommandID id = kRecentFirst;
      for (auto it = RecentFilesBegin(); it != RecentFilesEnd() && id <= kRecentLast; ++it, ++id)
        zul::uisupport::AppendItem(recent, ProjectTitle(*it), id);
    }
    enabled = RecentFilesSize() > 0;
    return true;
  }
  if (yulworkspace::workspace::TabPanel* panel = ScopePanelOfItem(command)) {
    enabled = true;
    checked = WorkspaceUtils::TabIsShown(GetWorkspace(), panel);
    text = panel->GetDisplayName();
    return true;
  }
  switch (command) {
    // The File menu's Import and Export submenus open whenever their
    // commands may run.
    case 35150:
    case 35152:
    case 35001:
    case 35101:
    case 35102:
    case 35113:
    case 35117:
    case 35118:
    case 35119:
    case 35120:
    case 35121:
    case 35122:
    case 35204:
    case 35205:
    case 35206:
    case 35207:
    case 35210:
    case 35211:
    case 35212:
    case 35214:
    case 35215:
    case 35216:
    case 35520:
    case 35523:
    case 35524:
    case 35525:
    case 35526:
    case 35601:
    case 35603:
    case 39113:
    case 39116:
    case 39117:
    case 39118:
      enabled = true;
      return true;
    case 35201:
    case 35202:
    case 35203:
      enabled = false;
      return true;
    case 35208: {
      UndoRedoMgr* undo = UndoRedoMgr::Get();
      enabled = undo->CanUndo();
      text = enabled ? Localize("$$$/MainMenu/EditMenuUndoWithSpace=&Undo ") + undo->GetUndoLabel()
                     : Localize("$$$/MainMenu/EditMenuUndo=&Undo");
      return true;
    }
    case 35209: {
      UndoRedoMgr* undo = UndoRedoMgr::Get();
      enabled = undo->CanRedo();
      text = enabled ? Localize("$$$/MainMenu/EditMenuRedoWithSpace=&Redo ") + undo->GetRedoLabel()
                     : Localize("$$$/MainMenu/EditMenuRedo=&Redo");
      return true;
    }
    case 35257:
      if (services_->HasClipListPanel()) enabled = services_->CountSelectedClips(true) > 0;
      return true;
    case 35258:
      enabled = services_->HasClipListPanel() && services_->SelectionHasTimestampedPlaceholder();
      return true;
    case 35815:
      enabled = services_->HasClipListPanel() && services_->CountSelectedClips(true) > 0;
      return true;
    case 35801:
    case 35802:
    case 35803:
    case 35804:
    case 35807:
    case 35808:
    case 35813:
    case 35816:
    case 35817:
    case 35818:
    case 35830:
    case 35831:
    case 35832:
    case 35833:
    case 35836:
    case 39010:
    case 39011:
    case 39022:
      enabled = services_->HasClipListPanel();
      return true;
    case 35123:
      enabled = services_->GetClipAddCounter() != 0;
      return true;
    case 35124:
      enabled = services_->SelectionHasMedia(false);
      return true;
    case 35125:
      enabled = services_->SelectionHasMedia(true);
      return true;
    case 35701:
      checked = services_->HasActiveSource() && services_->IsLiveSourceActive();
      return true;
    case 35702:
      checked = services_->HasActiveSource() && services_->IsPlayerSourceActive();
      return true;
    default:
      return false;
  }
}

}  // namespace kelvra::ui
