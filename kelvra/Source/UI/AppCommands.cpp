// The application's answers to commands: what each id does, and the enabled,
// checked and text state of its menu item. Ids the application does not know
// go on along the framework's chain.
#include <functional>

#include "Source/UI/App.h"
#include "Source/UI/CommandIds.h"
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

// The recent project ids form one closed range. An id minus kRecentFirst is the index in the
// recent list, and UpdateCommandState numbers the menu items the same way.
constexpr CommandID kRecentFirst = command::kFileOpenRecentFirst, kRecentLast = command::kFileOpenRecentLast,
                    kRecentMenu = command::kFileOpenRecentMenu;
// Longest project path, in UTF-16 units, that OnCommand passes to OpenProject; anything beyond it
// is cut off.
constexpr std::size_t kPathUnits = 1023;

// The panel commands of the Window menu and their tab type keys.
const char* PanelType(CommandID command) {
  // Null means that the id is no panel command; OnCommand and UpdateCommandState both use that to
  // go on to their next group of ids. A new panel added here gets its action and its menu state
  // together.
  switch (command) {
    case command::kPanelFocusFieldMonitor:
      return "Kelvra_FieldMonitor";
    case command::kPanelFocusMetadataEditor:
      return "Kelvra_MetadataEditor";
    case command::kPanelFocusAudio:
      return "Kelvra_LevelMeters";
    case command::kPanelFocusCameraSetupAssistant:
      return "Kelvra_Aimwell";
    case command::kPanelFocusProject:
      return "Kelvra_ClipList";
    case command::kPanelFocusVectorscope:
      return "Kelvra_VectorScope";
    case command::kPanelFocusMediaBrowser:
      return "Kelvra_MediaBrowser";
    case command::kPanelFocusCommentMarkers:
      return "Kelvra_CommentMarker";
    default:
      return nullptr;
  }
}

// OnCommand passes a matching id unchanged to ShowPreferences, which therefore learns from it
// which page was asked for. The general kEditPreferences command takes the same route.
bool IsPreferencesPage(CommandID command) {
  switch (command) {
    case command::kPreferencesRecording:
    case command::kPreferencesQualityMonitoring:
    case command::kPreferencesFileHandling:
    case command::kPreferencesUnlistedPageA:
    case command::kPreferencesStillImages:
    case command::kEditPreferences:
    case command::kPreferencesUnlistedPageB:
    case command::kPreferencesUnlistedPageC:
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
  // A missing value and one that does not read as a string both give an empty address, which the
  // kFileGoToPlotwell command takes as nothing to open.
  return value ? value->AsString().value_or(u"") : std::u16string();
}

// Runs the work to its end on the calling thread, so the busy cursor covers the whole of an undo
// or redo step before the normal one returns.
void WithBusyCursor(const std::function<void()>& work) {
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  resources->SetCursor(yului::utility::ResourceManager::kCursorBusy);
  work();
  resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
}

}  // namespace

yulworkspace::workspace::TabPanel* App::ScopePanelOfItem(CommandID command) const {
  // A scope panel's menu id is the base plus its panel ID: the panel with ID 3 answers to
  // kScopePanelItemBase + 3. Ids that match no panel in scopePanels_ give null, and the callers
  // carry on with their own switch.
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (kScopePanelItemBase + static_cast<CommandID>(panel->GetID()) == command) return panel;
  return nullptr;
}

// Returns false only when no tab of the type exists, which tells OnCommand to create one.
bool App::FocusNextTabOfType(const std::string& tabType) {
  std::vector<yulworkspace::workspace::TabPanel*> panels;
  WorkspaceUtils::FindAllTabsOfType(GetWorkspace(), tabType, panels);
  if (panels.empty()) return false;
  yulworkspace::workspace::TabPanel* focused = GetWorkspace()->GetFocusedTabPanel();
  auto it = std::find(panels.begin(), panels.end(), focused);
  // Steps through the tabs in the order found and wraps round. With tabs A, B and C, focus on B
  // leads to C; focus on C, or on a tab of another type, leads to A.
  yulworkspace::workspace::TabPanel* next =
      it == panels.end() || it + 1 == panels.end() ? panels.front() : *(it + 1);
  WorkspaceUtils::ToggleTabState(GetWorkspace(), next, true);
  return true;
}

// Groups of ids with a common rule are answered first, the single commands by the switch. The
// result goes to the framework: true ends the command here, false lets it go on along the chain.
// Some cases return false although they have done their work, so the result does not tell whether
// anything happened.
bool App::OnCommand(CommandID command) {
  // Parent for the dialogs below; null while there is no workspace.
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
    // The list can be shorter than the id range. With 3 recent projects, the id with index 5 opens
    // nothing, yet still counts as handled.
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
    case command::kHelpAbout:
      ShowAboutDialog();
      return true;
    case command::kProjectNew:
      services_->NewProjectWithDialog();
      return true;
    case command::kProjectOpen:
      services_->OpenProjectWithDialog();
      return true;
    case command::kFileOpenProjectFolder:
      shell::ShellOpener::Open(GetProjectFolder());
      return true;
    case command::kFileExit:
      // Asks the event loop to end, and the command still returns normally to its caller.
      EndEventLoop();
      return true;
    case command::kFileImportScript: {
      yului::dialogs::OS_FileOpenDialog dialog(
          window,
          {{Localize("$$$/ImportScriptDialog/FileFormats=Plotwell Script (*.PLTX)"), u"pltx", u"pltx"}}, 0, 0,
          GetDefaultProjectsFolder(), Localize("$$$/ImportScriptDialog/Title=Import Plotwell Script"));
      if (dialog.RunModal() == yului::dialogs::OS_FileDialogBase::kOK) {
        std::u16string file = dialog.GetFile();
        // The search runs from the end, so act1.v2.pltx yields .pltx. A name without a dot is
        // passed over, and the comparison is case-sensitive.
        std::size_t dot = file.rfind(u'.');
        // Only a screenplay with the extension as the program writes it.
        if (dot != std::u16string::npos && file.substr(dot) == u".pltx") services_->ImportScriptFile(file);
      }
      return false;
    }
    case command::kFileExportSchema:
      ExportCustomSchemas();
      return true;
    case command::kFileImportSchema: {
      yului::dialogs::OS_FileOpenDialog dialog(
          window, {{Localize("$$$/ImportSchema/FileFormats=Custom Metadata Schema (*.xml)"), u"xml", u"xml"}},
          0, yului::dialogs::OS_FileOpenDialog::kSeveralFiles, GetDefaultProjectsFolder(),
          Localize("$$$/ImportSchema/Title=Import Custom Metadata Schema"));
      // The dialog allows several files, so the whole list is handed over in one call; cancelling
      // imports nothing.
      if (dialog.RunModal() == yului::dialogs::OS_FileDialogBase::kOK) ImportCustomSchemas(dialog.GetFiles());
      return true;
    }
    case command::kFileGoToPlotwell: {
      std::u16string address = PlotwellAddress();
      // An empty address stops the expression before the opener is called, and the command then
      // reports false.
      return !address.empty() && shell::ShellOpener::Open(address);
    }
    case command::kFileImportClips: {
      // Starts as false so that the browser is opened if the query leaves it untouched. Opening
      // comes before the message because the text tells the user that the browser is already
      // there.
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
    case command::kFileExportFilteredShotList:
      // The flag separates the two shot list commands: false exports the filtered list, true the
      // selected clips.
      services_->ExportShotList(false);
      return false;
    case command::kFileExportSelectedShotList:
      services_->ExportShotList(true);
      return false;
    case command::kFileExportSubproject:
      services_->ExportSubproject();
      return false;
    case command::kEditUndo:
      WithBusyCursor([] { UndoRedoMgr::Get()->Undo(); });
      return true;
    case command::kEditRedo:
      WithBusyCursor([] { UndoRedoMgr::Get()->Redo(); });
      return true;
    case command::kEditKeyboardShortcuts:
      EditKeyboardShortcuts();
      return true;
    case command::kEditCameraDateTime:
      SetCameraDateTime();
      return true;
    case command::kLocalizationTesting: {
      // The reference held here keeps the dialog alive until RunModal has returned.
      boost::intrusive_ptr<UserMessages> dialog(new UserMessages(DialogSupplier(), window));
      dialog->SetOkButtonOnFocus(true);
      dialog->RunModal();
      return true;
    }
    case command::kProjectTimestampPlaceholder:
      TimestampPlaceholders();
      return true;
    case command::kProjectClearTimestamps:
      ClearTimestamps();
      return true;
    case command::kWorkspaceNew:
      // Only the usage event is recorded here; returning false passes the command on.
      LogUsageEvent("Application", "Workspaces", "New Workspace", 0, 0);
      return false;
    case command::kPanelFocusWaveformMonitor:
      // An existing waveform panel is brought forward, and repeated commands step through them if
      // there are several. A new one is made only when there is none, whereas
      // kPanelFocusNewWaveform makes one each time. The histogram commands below follow the same
      // pattern.
      if (FocusNextTabOfType("Kelvra_WaveformMonitor")) return false;
      NewWaveformMonitorPanel();
      return true;
    case command::kPanelFocusNewWaveform:
      NewWaveformMonitorPanel();
      return true;
    case command::kPanelFocusHistogram:
      if (FocusNextTabOfType("Kelvra_Histogram")) return false;
      NewHistogramPanel();
      return true;
    case command::kPanelFocusNewHistogram:
      NewHistogramPanel();
      return true;
    case command::kHelpHelp:
      DisplayVostrelHelpClientPage("AH_HOME");
      LogUsageEvent("Application", "Help", "Display Kelvra Help", 0, 0);
      return true;
    case command::kHelpUsageData:
      ShowUsageDataDialog(window);
      return true;
    case command::kProjectLinkMedia:
      // Linking needs the clip list panel; without it the command does nothing but is still
      // reported as handled.
      if (services_->HasClipListPanel()) services_->LinkSelectedMedia();
      return true;
    case command::kProjectStartResumeClipAnalysis:
      services_->StartClipAnalysis();
      return false;
    case command::kProjectStopClipAnalysis:
      services_->StopClipAnalysis();
      return false;
    case command::kPanelFocusToggleMaximizeActiveFrame:
      WorkspaceUtils::ToggleThisFrameMaximizationState(GetWorkspace());
      return true;
    case command::kPanelFocusFocusNextTabPanel:
    case command::kPanelFocusFocusPreviousTabPanel:
      // Both ids share this call; the comparison gives true for the next tab and false for the
      // previous one.
      WorkspaceUtils::ChangeFocusTabPanel(GetWorkspace(), command == command::kPanelFocusFocusNextTabPanel);
      return false;
    case command::kPanelFocusCloseTabPanel:
      // Without a workspace or a focused tab there is nothing to close. The last argument, false,
      // hides the tab, where the panel commands pass true to show it.
      if (yulworkspace::workspace::TabPanel* focused =
              GetWorkspace() ? GetWorkspace()->GetFocusedTabPanel() : nullptr)
        WorkspaceUtils::ToggleTabState(GetWorkspace(), focused, false);
      return false;
    default:
      return false;
  }
}

// Returns true when the application answers for the id. The caller's enabled, checked and text are
// changed only where a case assigns them, so the caller must give them sensible values first.
bool App::UpdateCommandState(CommandID command, bool& enabled, bool& checked, std::u16string& text) {
  if (const char* type = PanelType(command)) {
    enabled = true;
    bool shown = false;
    // Both the query's result and its output must be true; a failed query leaves the item
    // unchecked.
    checked = WorkspaceUtils::TabIsShown(GetWorkspace(), type, shown) && shown;
    return true;
  }
  // The submenu itself and its items share this branch, so an update of any of them rebuilds the
  // whole list.
  if (command == kRecentMenu || (command >= kRecentFirst && command <= kRecentLast)) {
    MenuHandle bar = GetMainMenu();
    if (bar == nullptr) return true;
    // The recent list hangs under the first menu of the bar, at recentMenuPosition_. Moving either
    // menu without changing these positions would make the code below empty the wrong submenu.
    MenuHandle recent = zul::uisupport::GetSubMenu(zul::uisupport::GetSubMenu(bar, 0), recentMenuPosition_);
    if (RecentFilesSize() == 0) {
      enabled = false;
      return true;
    }
    if (recent != nullptr) {
      // The old items go first, or each update would append the projects again.
      zul::uisupport::RemoveAllItems(recent);
      // Must precede the numbering: OnCommand turns an id back into a list index, so removing
      // entries after the items were added would make them open the wrong projects.
      PruneRecentProjects();
      CommandID id = kRecentFirst;
      // Stops at the end of the list or of the id range, whichever comes first, so no item gets an
      // id belonging to another command.
      for (auto it = RecentFilesBegin(); it != RecentFilesEnd() && id <= kRecentLast; ++it, ++id)
        zul::uisupport::AppendItem(recent, ProjectTitle(*it), id);
    }
    // Asked again because the pruning may have emptied the list since the first test.
    enabled = RecentFilesSize() > 0;
    return true;
  }
  if (yulworkspace::workspace::TabPanel* panel = ScopePanelOfItem(command)) {
    enabled = true;
    checked = WorkspaceUtils::TabIsShown(GetWorkspace(), panel);
    // Scope panels are created at run time, so their menu text comes from the panel and not from a
    // fixed string.
    text = panel->GetDisplayName();
    return true;
  }
  switch (command) {
    // The File menu's Import and Export submenus open whenever their
    // commands may run.
    case command::kFileExportMenu:
    case command::kFileImportMenu:
    case command::kHelpAbout:
    case command::kProjectNew:
    case command::kProjectOpen:
    case command::kFileOpenProjectFolder:
    case command::kFileExit:
    case command::kFileImportScript:
    case command::kFileExportSchema:
    case command::kFileImportSchema:
    case command::kFileGoToPlotwell:
    case command::kFileImportClips:
    case command::kPreferencesRecording:
    case command::kPreferencesQualityMonitoring:
    case command::kPreferencesFileHandling:
    case command::kPreferencesUnlistedPageA:
    case command::kPreferencesStillImages:
    case command::kEditPreferences:
    case command::kEditKeyboardShortcuts:
    case command::kPreferencesUnlistedPageC:
    case command::kEditCameraDateTime:
    case command::kLocalizationTesting:
    case command::kWindowUnlisted:
    case command::kPanelFocusWaveformMonitor:
    case command::kPanelFocusNewWaveform:
    case command::kPanelFocusHistogram:
    case command::kPanelFocusNewHistogram:
    case command::kHelpHelp:
    case command::kHelpUsageData:
    case command::kPanelFocusToggleMaximizeActiveFrame:
    case command::kPanelFocusFocusNextTabPanel:
    case command::kPanelFocusFocusPreviousTabPanel:
    case command::kPanelFocusCloseTabPanel:
      // These commands need no condition; their check mark and text stay as the caller set them.
      enabled = true;
      return true;
    case command::kEditCut:
    case command::kEditCopy:
    case command::kEditPaste:
      // The application offers no clipboard action of its own, so these items are greyed out and
      // count as answered.
      enabled = false;
      return true;
    case command::kEditUndo: {
      UndoRedoMgr* undo = UndoRedoMgr::Get();
      enabled = undo->CanUndo();
      // The label of the pending step is added to the menu word: with the label Rename, the
      // English item reads &Undo Rename. The first string ends in a space for this purpose, so a
      // translation must keep it.
      text = enabled ? Localize("$$$/MainMenu/EditMenuUndoWithSpace=&Undo ") + undo->GetUndoLabel()
                     : Localize("$$$/MainMenu/EditMenuUndo=&Undo");
      return true;
    }
    case command::kEditRedo: {
      UndoRedoMgr* undo = UndoRedoMgr::Get();
      enabled = undo->CanRedo();
      // Built like the undo text, with the label of the step that would be repeated.
      text = enabled ? Localize("$$$/MainMenu/EditMenuRedoWithSpace=&Redo ") + undo->GetRedoLabel()
                     : Localize("$$$/MainMenu/EditMenuRedo=&Redo");
      return true;
    }
    case command::kProjectTimestampPlaceholder:
      if (services_->HasClipListPanel()) enabled = services_->CountSelectedClips(true) > 0;
      return true;
    case command::kProjectClearTimestamps:
      // The panel is tested first, so the selection is not asked about when there is no clip list.
      enabled = services_->HasClipListPanel() && services_->SelectionHasTimestampedPlaceholder();
      return true;
    case command::kProjectLinkMedia:
      enabled = services_->HasClipListPanel() && services_->CountSelectedClips(true) > 0;
      return true;
    case command::kProjectNewShotPlaceholder:
    case command::kProjectDuplicatePlaceholder:
    case command::kProjectNewTakePlaceholder:
    case command::kProjectRemove:
    case command::kProjectMoveFrom:
    case command::kProjectMoveTo:
    case command::kProjectRenumberOrder:
    case command::kProjectBreakOutScene:
    case command::kProjectStartResumeClipAnalysis:
    case command::kProjectStopClipAnalysis:
    case command::kProjectSelectColumns:
    case command::kProjectThumbnailsSmall:
    case command::kProjectThumbnailsMedium:
    case command::kProjectThumbnailsLarge:
    case command::kProjectThumbnailsSmallest:
    case command::kProjectPreviousClip:
    case command::kProjectNextClip:
    case command::kProjectSetPosterFrame:
      // These commands depend only on the clip list panel being there; what is selected in it
      // plays no part in the menu state.
      enabled = services_->HasClipListPanel();
      return true;
    case command::kFileExportFilteredShotList:
      // Tests the counter of added clips, not the rows the filter currently lets through, so the
      // item can be enabled while the filtered list is empty.
      enabled = services_->GetClipAddCounter() != 0;
      return true;
    case command::kFileExportSelectedShotList:
      enabled = services_->SelectionHasMedia(false);
      return true;
    case command::kFileExportSubproject:
      // Passes true where the shot list export above passes false: a subproject asks for a
      // selection with media files, a shot list does not.
      enabled = services_->SelectionHasMedia(true);
      return true;
    case command::kRecordPlaybackCameraMode:
      // Camera and playback mode show as check marks. Without an active source neither is checked,
      // and the second question is not asked. The enabled state is left to the caller.
      checked = services_->HasActiveSource() && services_->IsLiveSourceActive();
      return true;
    case command::kRecordPlaybackPlabackMode:
      checked = services_->HasActiveSource() && services_->IsPlayerSourceActive();
      return true;
    default:
      // Ids not answered here report false and leave all three values untouched, so the rest of
      // the chain can set them.
      return false;
  }
}

}  // namespace kelvra::ui
