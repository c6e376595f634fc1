// The main menu bar: six menus built once at start-up; what changes later is
// the Open Recent Project submenu and the items of the Waveform Monitor and
// Histogram panels in the Window menu.
#include <QMenuBar>
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommandIds.h"
#include "model/Localize.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

using namespace zul::uisupport;

// These two strings are compared with TabPanel::GetTabType() to sort the shared scopePanels_ list
// into the two submenus. A panel whose type matches neither gets no item when the bar is built.
constexpr const char* kWaveformType = "Kelvra_WaveformMonitor";
constexpr const char* kHistogramType = "Kelvra_Histogram";

// For fixed texts only: the key carries its default text after the equals sign, with & before the
// mnemonic letter. Panel names are known only at run time and go to AppendItem directly, without
// Localize.
void Item(MenuHandle menu, const char* key, CommandID id) { AppendItem(menu, Localize(key), id); }

}  // namespace

// Fills a bar that belongs to no window yet and hands it over at the very end. It runs at start-up
// step 31: after the framework's start, so that the main window can be there to take the bar, and
// after PruneRecentProjects, so that the recent list is already cleaned up when its size is
// tested. A second call would build a second bar and point histogramMenu_ and waveformMenu_ at its
// submenus.
void App::BuildMainMenu() {
  MenuHandle bar = CreatePlatformMenu(false);

  MenuHandle file = AppendSubMenu(bar, Localize("$$$/MainMenu/FileMenu=&File"), command::kMenusFile);
  Item(file, "$$$/MainMenu/FileMenuNewProject=&New Project...", command::kProjectNew);
  Item(file, "$$$/MainMenu/FileMenuOpenProject=&Open Project...", command::kProjectOpen);
  // This submenu has an id of its own because its position in the File menu is looked up by that
  // id once the bar is complete.
  MenuHandle recent = AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuOpenRecent=Open &Recent Project"),
                                    command::kFileOpenRecentMenu);
  // The placeholder borrows the id of the first recent entry, so the submenu is not empty when
  // there are no projects. With one or more recent projects nothing is added here, and the submenu
  // starts out without items.
  if (RecentFilesSize() == 0)
    Item(recent, "$$$/MainMenu/FileMenu/FileMenuOpenRecent/NoProjects=<No Recent Projects>",
         command::kFileOpenRecentFirst);
  Item(file, "$$$/MainMenu/FileMenuOpenProjectFolder=Open Project &Folder", command::kFileOpenProjectFolder);
  AppendSeparator(file);
  Item(file, "$$$/MainMenu/FileMenu/ImportMenu/OpenStory=&Go to Plotwell...", command::kFileGoToPlotwell);
  MenuHandle import =
      AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuImport=&Import"), command::kFileImportMenu);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportScript=&Plotwell Script...",
       command::kFileImportScript);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportSchema=Custom &Metadata Schema...",
       command::kFileImportSchema);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportClips=&Clips...", command::kFileImportClips);
  MenuHandle exports =
      AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuExport=&Export"), command::kFileExportMenu);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportSelectedForRoughtCut=Selected Project Items as &Subproject...",
       command::kFileExportSubproject);
  AppendSeparator(exports);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportAllForPrinting=Filtered &Project Items as Shot List...",
       command::kFileExportFilteredShotList);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportSelectedForPrinting=Selected Project &Items as Shot List...",
       command::kFileExportSelectedShotList);
  AppendSeparator(exports);
  Item(exports, "$$$/MainMenu/FileMenu/ExportMenu/ExportSchema=Custom &Metadata Schema...",
       command::kFileExportSchema);
  AppendSeparator(file);
  Item(file, "$$$/MainMenu/FileMenuExit=E&xit", command::kFileExit);

  // The insert positions lie past the end of the bar when each menu is
  // inserted, so the menus follow one another in the order built.
  MenuHandle edit = InsertSubMenu(bar, 2, Localize("$$$/MainMenu/EditMenu=&Edit"), command::kMenusEdit);
  Item(edit, "$$$/MainMenu/EditMenuUndo=&Undo", command::kEditUndo);
  Item(edit, "$$$/MainMenu/EditMenuRedo=&Redo", command::kEditRedo);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuCut=Cu&t", command::kEditCut);
  Item(edit, "$$$/MainMenu/EditMenuCopy=&Copy", command::kEditCopy);
  Item(edit, "$$$/MainMenu/EditMenuPast=&Paste", command::kEditPaste);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuCopyMetadata=Copy Metadata", command::kProjectCopyMetadata);
  Item(edit, "$$$/MainMenu/EditMenuPasteMetadata=Paste Metadata", command::kProjectPasteMetadata);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuShortcuts=&Keyboard Shortcuts...", command::kEditKeyboardShortcuts);
  Item(edit, "$$$/MainMenu/EditMenuCameraDateTime=Camera &Date Time...", command::kEditCameraDateTime);

  // The bar holds two menus here, so 7 is past its end. Marker follows with 5 while the bar holds
  // three, again past the end, and so lands behind Project although its number is smaller. Moving
  // one of these blocks changes the order on screen; changing a number does so only if it falls
  // within the menus already there.
  MenuHandle project =
      InsertSubMenu(bar, 7, Localize("$$$/MainMenu/projectMenu=Project"), command::kMenusProject);
  Item(project, "$$$/MainMenu/projectMenu/NewShot=Add Shot Placeholder", command::kProjectNewShotPlaceholder);
  Item(project, "$$$/MainMenu/projectMenu/NewCopiedShot=Make Duplicate Placeholder",
       command::kProjectDuplicatePlaceholder);
  Item(project, "$$$/MainMenu/projectMenu/MultipleNewCopiedShots=Break Out Scene...",
       command::kProjectBreakOutScene);
  Item(project, "$$$/MainMenu/projectMenu/NewTakeFromSelected=Add Take Placeholder",
       command::kProjectNewTakePlaceholder);
  Item(project, "$$$/MainMenu/projectMenu/SetPosterFrame=Set Poster Frame", command::kProjectSetPosterFrame);
  AppendSeparator(project);
  Item(project, "$$$/MainMenu/projectMenu/MarkerMenuTimestampPlaceholders=Create &Timestamped Placeholders",
       command::kProjectTimestampPlaceholder);
  Item(project, "$$$/MainMenu/projectMenu/MarkerMenuClearTimestamps=&Clear Timestamps",
       command::kProjectClearTimestamps);
  AppendSeparator(project);
  Item(project,
       "$$$/MainMenu/projectMenu/StartClipAnalysis=Generate Alerts and Audio Peaks for Selected Clips",
       command::kProjectStartResumeClipAnalysis);
  Item(project, "$$$/MainMenu/projectMenu/StopClipAnalysis=Stop Clip Analysis",
       command::kProjectStopClipAnalysis);
  AppendSeparator(project);
  // The two view items, like the Marker menu below, send ids of the record and playback group
  // although they sit in another menu; the group of an id does not tell where its item is shown.
  Item(project, "$$$/MainMenu/projectMenu/ViewSource=View Source", command::kRecordPlaybackCameraMode);
  Item(project, "$$$/MainMenu/projectMenu/ViewClip=View Clip", command::kRecordPlaybackPlabackMode);
  AppendSeparator(project);
  Item(project, "$$$/MainMenu/projectMenu/PrevRow=Previous Row", command::kProjectPreviousClip);
  Item(project, "$$$/MainMenu/projectMenu/NextRow=Next Row", command::kProjectNextClip);
  Item(project, "$$$/MainMenu/projectMenu/RemoveSelected=Remove Selected Items", command::kProjectRemove);
  Item(project, "$$$/MainMenu/projectMenu/LinkMedia=Link Media...", command::kProjectLinkMedia);
  Item(project, "$$$/MainMenu/projectMenu/CopyTakeToAnotherShot=Move from this Shot",
       command::kProjectMoveFrom);
  Item(project, "$$$/MainMenu/projectMenu/PasteTakeToAnotherShot=Move to this Shot", command::kProjectMoveTo);
  // Id 0 stands for no command. The Thumbnail, Workspace, Histogram, Waveform Monitor and
  // Preferences submenus all pass it, so GetItemPosition cannot tell them apart by id. Code that
  // needs such a submenu later has to keep its handle, as histogramMenu_ and waveformMenu_ do.
  MenuHandle thumbnails =
      AppendSubMenu(project, Localize("$$$/MainMenu/projectMenu/thumbnailMenu=Thumbnail/Row Size"), 0);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/None_Smallest=Smallest",
       command::kProjectThumbnailsSmallest);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Small=Small", command::kProjectThumbnailsSmall);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Medium=Medium", command::kProjectThumbnailsMedium);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Large=Large", command::kProjectThumbnailsLarge);
  Item(project, "$$$/MainMenu/projectMenu/RenumberOrderColumn=Renumber Order Column",
       command::kProjectRenumberOrder);
  Item(project, "$$$/MainMenu/projectMenu/SelectColumns=Metadata Display...", command::kProjectSelectColumns);

  MenuHandle marker =
      InsertSubMenu(bar, 5, Localize("$$$/MainMenu/MarkerMenu=&Marker"), command::kMenusMarker);
  Item(marker, "$$$/MainMenu/MarkerMenuAddMarker=&Set Comment Marker",
       command::kRecordPlaybackAddCommentMarker);
  Item(marker, "$$$/MainMenu/MarkerMenuPrevMarker=&Previous Marker", command::kRecordPlaybackPreviousComment);
  Item(marker, "$$$/MainMenu/MarkerMenuNextMarker=&Next Marker", command::kRecordPlaybackNextComment);
  AppendSeparator(marker);
  Item(marker, "$$$/MainMenu/MarkerMenuPrevAlert=Pre&vious Alert", command::kRecordPlaybackPreviousAlert);
  Item(marker, "$$$/MainMenu/MarkerMenuNextAlert=Ne&xt Alert", command::kRecordPlaybackNextAlert);
  AppendSeparator(marker);
  Item(marker, "$$$/MainMenu/MarkerMenuSetInPoint=Set &In Point", command::kRecordPlaybackSetInPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuSetOutPoint=Set &Out Point", command::kRecordPlaybackSetOutPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuGoToInPoint=Go to In Point", command::kRecordPlaybackGoToInPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuGoToOutPoint=Go to Out Point", command::kRecordPlaybackGoToOutPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuClearInPoint=Clear In Point", command::kRecordPlaybackClearInPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuClearOutPoint=Clear Out Point", command::kRecordPlaybackClearOutPoint);
  Item(marker, "$$$/MainMenu/MarkerMenuClearInOutPoint=Clear In and Out Points",
       command::kRecordPlaybackClearInOutPoints);

  // Four menus are in the bar by now, so position 6 again means the end.
  MenuHandle window = InsertSubMenu(bar, 6, Localize("$$$/MainMenu/toolMenu=&Window"), command::kMenusTools);
  MenuHandle workspaces =
      AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/WorkspacesMenu=&Workspace"), 0);
  Item(workspaces, "$$$/MainMenu/toolMenu/NewWorkspace=&New Workspace...", command::kWorkspaceNew);
  Item(workspaces, "$$$/MainMenu/toolMenu/DeleteWorkspace=&Delete Workspace...", command::kWorkspaceDelete);
  Item(workspaces, "$$$/MainMenu/toolMenu/RevertWorkspace=&Revert Workspace", command::kWorkspaceRevert);
  AppendSeparator(window);
  Item(window, "$$$/MainMenu/toolMenu/LevelMeters=&Audio Meters", command::kPanelFocusAudio);
  Item(window, "$$$/MainMenu/toolMenu/AimwellWizard=Camera &Setup Assistant",
       command::kPanelFocusCameraSetupAssistant);
  Item(window, "$$$/MainMenu/toolMenu/CommentMarkers=C&omment Markers", command::kPanelFocusCommentMarkers);
  Item(window, "$$$/MainMenu/toolMenu/FieldMonitor=&Field Monitor", command::kPanelFocusFieldMonitor);
  // Setting this member switches AddHistogramPanel from only listing a panel to adding its item at
  // once. The panels listed up to now must therefore get their items in this function, or they
  // would never have one.
  histogramMenu_ = AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/Histogram=&Histogram"), 0);
  Item(histogramMenu_, "$$$/MainMenu/toolMenu/NewHistogram=&New Histogram", command::kPanelFocusNewHistogram);
  // Separates the fixed New item from the panel items, which are appended behind it both in the
  // loop below and later by AddHistogramPanel. It is there even when no panel exists.
  AppendSeparator(histogramMenu_);
  // Panels made before the bar (restored with the workspace) get their
  // items now, in the order they were made.
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (panel->GetTabType() == kHistogramType)
      AppendItem(histogramMenu_, panel->GetDisplayName(),
                 kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  Item(window, "$$$/MainMenu/toolMenu/MediaBrowser=Media &Browser", command::kPanelFocusMediaBrowser);
  Item(window, "$$$/MainMenu/toolMenu/MetadataEditor=&Metadata", command::kPanelFocusMetadataEditor);
  Item(window, "$$$/MainMenu/toolMenu/ClipList=Proje&ct", command::kPanelFocusProject);
  Item(window, "$$$/MainMenu/toolMenu/Vectorscope=&Vectorscope", command::kPanelFocusVectorscope);
  // Built the same way as the Histogram submenu, and likewise kept for panels that come later.
  waveformMenu_ =
      AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/WaveformMonitor=Wavef&orm Monitor"), 0);
  Item(waveformMenu_, "$$$/MainMenu/toolMenu/NewWaveformMonitor=&New Waveform Monitor",
       command::kPanelFocusNewWaveform);
  AppendSeparator(waveformMenu_);
  // The list holds both kinds in the order they were made, hence one filtered pass for each
  // submenu: from waveform 1, histogram 2, waveform 3 the first pass took 2, and this one takes 1
  // and 3. An item's id is kScopePanelItemBase plus the panel's id, so panel 3 gets base + 3,
  // which is also how RemoveScopePanel finds it again.
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (panel->GetTabType() == kWaveformType)
      AppendItem(waveformMenu_, panel->GetDisplayName(),
                 kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));

  // Five menus precede this one, so Help becomes the sixth and last.
  MenuHandle help = InsertSubMenu(bar, 7, Localize("$$$/HelpMenu=&Help"), command::kMenusHelp);
  Item(help, "$$$/HelpMenu/Help=Vostrel Kelvra &Help...", command::kHelpHelp);
  AppendSeparator(help);
  Item(help, "$$$/HelpMenu/Beaconry=Vostrel &Product Improvement Program...", command::kHelpUsageData);
  AppendSeparator(help);
  Item(help, "$$$/HelpMenu/About=&About Vostrel Kelvra...", command::kHelpAbout);

  // Added to Edit only now, through the handle kept from above. As it is appended, it stands below
  // Camera Date Time, at the end of the Edit menu.
  MenuHandle preferences =
      AppendSubMenu(edit, Localize("$$$/MainMenu/EditMenu/AppSettingsMenu=Pr&eferences"), 0);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsUIBrightness=&Appearance...",
       command::kEditPreferences);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsFileHandling=&File Handling...",
       command::kPreferencesFileHandling);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsAQM=Quality &Monitoring...",
       command::kPreferencesQualityMonitoring);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsRecording=&Recording and Playback...",
       command::kPreferencesRecording);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsStillImages=&Still Images...",
       command::kPreferencesStillImages);

  // The position is asked for by id instead of being counted by hand, so items added above it in
  // this function need no change here. A negative answer means not found and is stored as 0, since
  // the member is unsigned. The value is taken once; an item inserted above the submenu later
  // would make it stale.
  int at = GetItemPosition(file, command::kFileOpenRecentMenu);
  recentMenuPosition_ = at < 0 ? 0 : static_cast<std::uint32_t>(at);
  // The window gets the bar only when it is complete. The static_cast is unchecked and relies on
  // CreatePlatformMenu(false) having made a QMenuBar. Without a workspace or a main window,
  // detachedMenu_ takes ownership instead, and GetMainMenu still finds the bar there.
  if (yulworkspace::workspace::TopLevelWindow* main =
          GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr)
    main->SetMenuBar(static_cast<QMenuBar*>(bar));
  else
    detachedMenu_.reset(bar);
}

// Looks for the main window anew on each call and prefers its bar, using detachedMenu_ only when
// there is no window. The result is null when there is neither a window nor a detached bar, as
// before BuildMainMenu.
MenuHandle App::GetMainMenu() const {
  yulworkspace::workspace::TopLevelWindow* main =
      GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  return main != nullptr ? main->GetMenuBar() : detachedMenu_.get();
}

// Works before and after the bar is built. While waveformMenu_ is null the panel is only listed,
// and BuildMainMenu makes its item later; afterwards the item is appended at once. Add a panel
// once only: a second call would append another item with the same id, and removal takes out just
// one.
void App::AddWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  if (waveformMenu_ != nullptr)
    AppendItem(waveformMenu_, panel->GetDisplayName(),
               kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  scopePanels_.push_back(panel);
}

// The counterpart for histograms, feeding the same scopePanels_ list. Here the method called picks
// the submenu, whereas BuildMainMenu goes by GetTabType(), so the panel's type has to agree with
// the method.
void App::AddHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  if (histogramMenu_ != nullptr)
    AppendItem(histogramMenu_, panel->GetDisplayName(),
               kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  scopePanels_.push_back(panel);
}

namespace {

// Takes back what the two Add methods did. The panel must still be alive, because its id is read
// to find the item.
void RemoveScopePanel(App& app, MenuHandle menu, yulworkspace::workspace::TabPanel* panel,
                      std::vector<yulworkspace::workspace::TabPanel*>& list) {
  // While the workspace is being torn down the menu is left alone, and before the bar is built
  // there is no item to remove.
  if (!app.IsWorkspaceTerminating() && menu != nullptr) {
    // Looked up each time, because the positions shift as other panels come and go.
    int at = GetItemPosition(menu, App::kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
    if (at >= 0) RemoveItem(menu, static_cast<std::uint32_t>(at));
  }
  // Done in every case, even with no menu: a panel that came and went before the bar was built
  // would otherwise be left in the list as a dangling pointer for BuildMainMenu to read. The
  // others keep their order, and an unlisted panel changes nothing.
  list.erase(std::remove(list.begin(), list.end(), panel), list.end());
}

}  // namespace

void App::RemoveWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  // The panel gives its settings set back itself (ReleaseWaveformPanelSettings).
  RemoveScopePanel(*this, waveformMenu_, panel, scopePanels_);
}

// Passes the histogram submenu with the list both kinds share; the pointer alone picks the entry
// to erase.
void App::RemoveHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  RemoveScopePanel(*this, histogramMenu_, panel, scopePanels_);
}

}  // namespace kelvra::ui
