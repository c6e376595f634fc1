// The main menu bar: six menus built once at start-up; what changes later is
// the Open Recent Project submenu and the items of the Waveform Monitor and
// Histogram panels in the Window menu.
#include <QMenuBar>
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "model/Localize.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

using namespace zul::uisupport;

constexpr const char* kWaveformType = "Kelvra_WaveformMonitor";
constexpr const char* kHistogramType = "Kelvra_Histogram";

void Item(MenuHandle menu, const char* key, CommandID id) { AppendItem(menu, Localize(key), id); }

}  // namespace

void App::BuildMainMenu() {
  MenuHandle bar = CreatePlatformMenu(false);

  MenuHandle file = AppendSubMenu(bar, Localize("$$$/MainMenu/FileMenu=&File"), 35100);
  Item(file, "$$$/MainMenu/FileMenuNewProject=&New Project...", 35101);
  Item(file, "$$$/MainMenu/FileMenuOpenProject=&Open Project...", 35102);
  MenuHandle recent =
      AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuOpenRecent=Open &Recent Project"), 35151);
  if (RecentFilesSize() == 0)
    Item(recent, "$$$/MainMenu/FileMenu/FileMenuOpenRecent/NoProjects=<No Recent Projects>", 35103);
  Item(file, "$$$/MainMenu/FileMenuOpenProjectFolder=Open Project &Folder", 35113);
  AppendSeparator(file);
  Item(file, "$$$/MainMenu/FileMenu/ImportMenu/OpenStory=&Go to Plotwell...", 35121);
  MenuHandle import = AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuImport=&Import"), 35152);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportScript=&Plotwell Script...", 35118);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportSchema=Custom &Metadata Schema...", 35120);
  Item(import, "$$$/MainMenu/FileMenu/ImportMenu/ImportClips=&Clips...", 35122);
  MenuHandle exports = AppendSubMenu(file, Localize("$$$/MainMenu/FileMenuExport=&Export"), 35150);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportSelectedForRoughtCut=Selected Project Items as &Subproject...",
       35125);
  AppendSeparator(exports);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportAllForPrinting=Filtered &Project Items as Shot List...",
       35123);
  Item(exports,
       "$$$/MainMenu/FileMenu/ExportMenu/ExportSelectedForPrinting=Selected Project &Items as Shot List...",
       35124);
  AppendSeparator(exports);
  Item(exports, "$$$/MainMenu/FileMenu/ExportMenu/ExportSchema=Custom &Metadata Schema...", 35119);
  AppendSeparator(file);
  Item(file, "$$$/MainMenu/FileMenuExit=E&xit", 35117);

  // The insert positions lie past the end of the bar when each menu is
  // inserted, so the menus follow one another in the order built.
  MenuHandle edit = InsertSubMenu(bar, 2, Localize("$$$/MainMenu/EditMenu=&Edit"), 35200);
  Item(edit, "$$$/MainMenu/EditMenuUndo=&Undo", 35208);
  Item(edit, "$$$/MainMenu/EditMenuRedo=&Redo", 35209);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuCut=Cu&t", 35201);
  Item(edit, "$$$/MainMenu/EditMenuCopy=&Copy", 35202);
  Item(edit, "$$$/MainMenu/EditMenuPast=&Paste", 35203);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuCopyMetadata=Copy Metadata", 35805);
  Item(edit, "$$$/MainMenu/EditMenuPasteMetadata=Paste Metadata", 35806);
  AppendSeparator(edit);
  Item(edit, "$$$/MainMenu/EditMenuShortcuts=&Keyboard Shortcuts...", 35212);
  Item(edit, "$$$/MainMenu/EditMenuCameraDateTime=Camera &Date Time...", 35215);

  MenuHandle project = InsertSubMenu(bar, 7, Localize("$$$/MainMenu/projectMenu=Project"), 39200);
  Item(project, "$$$/MainMenu/projectMenu/NewShot=Add Shot Placeholder", 35801);
  Item(project, "$$$/MainMenu/projectMenu/NewCopiedShot=Make Duplicate Placeholder", 35802);
  Item(project, "$$$/MainMenu/projectMenu/MultipleNewCopiedShots=Break Out Scene...", 35816);
  Item(project, "$$$/MainMenu/projectMenu/NewTakeFromSelected=Add Take Placeholder", 35803);
  Item(project, "$$$/MainMenu/projectMenu/SetPosterFrame=Set Poster Frame", 39022);
  AppendSeparator(project);
  Item(project, "$$$/MainMenu/projectMenu/MarkerMenuTimestampPlaceholders=Create &Timestamped Placeholders",
       35257);
  Item(project, "$$$/MainMenu/projectMenu/MarkerMenuClearTimestamps=&Clear Timestamps", 35258);
  AppendSeparator(project);
  Item(project,
       "$$$/MainMenu/projectMenu/StartClipAnalysis=Generate Alerts and Audio Peaks for Selected Clips",
       35817);
  Item(project, "$$$/MainMenu/projectMenu/StopClipAnalysis=Stop Clip Analysis", 35818);
  AppendSeparator(project);
  Item(project, "$$$/MainMenu/projectMenu/ViewSource=View Source", 35701);
  Item(project, "$$$/MainMenu/projectMenu/ViewClip=View Clip", 35702);
  AppendSeparator(project);
  Item(project, "$$$/MainMenu/projectMenu/PrevRow=Previous Row", 39010);
  Item(project, "$$$/MainMenu/projectMenu/NextRow=Next Row", 39011);
  Item(project, "$$$/MainMenu/projectMenu/RemoveSelected=Remove Selected Items", 35804);
  Item(project, "$$$/MainMenu/projectMenu/LinkMedia=Link Media...", 35815);
  Item(project, "$$$/MainMenu/projectMenu/CopyTakeToAnotherShot=Move from this Shot", 35807);
  Item(project, "$$$/MainMenu/projectMenu/PasteTakeToAnotherShot=Move to this Shot", 35808);
  MenuHandle thumbnails =
      AppendSubMenu(project, Localize("$$$/MainMenu/projectMenu/thumbnailMenu=Thumbnail/Row Size"), 0);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/None_Smallest=Smallest", 35836);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Small=Small", 35831);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Medium=Medium", 35832);
  Item(thumbnails, "$$$/MainMenu/projectMenu/thumbnailMenu/Large=Large", 35833);
  Item(project, "$$$/MainMenu/projectMenu/RenumberOrderColumn=Renumber Order Column", 35813);
  Item(project, "$$$/MainMenu/projectMenu/SelectColumns=Metadata Display...", 35830);

  MenuHandle marker = InsertSubMenu(bar, 5, Localize("$$$/MainMenu/MarkerMenu=&Marker"), 35250);
  Item(marker, "$$$/MainMenu/MarkerMenuAddMarker=&Set Comment Marker", 35251);
  Item(marker, "$$$/MainMenu/MarkerMenuPrevMarker=&Previous Marker", 35253);
  Item(marker, "$$$/MainMenu/MarkerMenuNextMarker=&Next Marker", 35252);
  AppendSeparator(marker);
  Item(marker, "$$$/MainMenu/MarkerMenuPrevAlert=Pre&vious Alert", 35256);
  Item(marker, "$$$/MainMenu/MarkerMenuNextAlert=Ne&xt Alert", 35255);
  AppendSeparator(marker);
  Item(marker, "$$$/MainMenu/MarkerMenuSetInPoint=Set &In Point", 35259);
  Item(marker, "$$$/MainMenu/MarkerMenuSetOutPoint=Set &Out Point", 35260);
  Item(marker, "$$$/MainMenu/MarkerMenuGoToInPoint=Go to In Point", 35261);
  Item(marker, "$$$/MainMenu/MarkerMenuGoToOutPoint=Go to Out Point", 35262);
  Item(marker, "$$$/MainMenu/MarkerMenuClearInPoint=Clear In Point", 35263);
  Item(marker, "$$$/MainMenu/MarkerMenuClearOutPoint=Clear Out Point", 35264);
  Item(marker, "$$$/MainMenu/MarkerMenuClearInOutPoint=Clear In and Out Points", 35265);

  MenuHandle window = InsertSubMenu(bar, 6, Localize("$$$/MainMenu/toolMenu=&Window"), 35500);
  MenuHandle workspaces =
      AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/WorkspacesMenu=&Workspace"), 0);
  Item(workspaces, "$$$/MainMenu/toolMenu/NewWorkspace=&New Workspace...", 35510);
  Item(workspaces, "$$$/MainMenu/toolMenu/DeleteWorkspace=&Delete Workspace...", 35512);
  Item(workspaces, "$$$/MainMenu/toolMenu/RevertWorkspace=&Revert Workspace", 35513);
  AppendSeparator(window);
  Item(window, "$$$/MainMenu/toolMenu/LevelMeters=&Audio Meters", 35506);
  Item(window, "$$$/MainMenu/toolMenu/AimwellWizard=Camera &Setup Assistant", 35507);
  Item(window, "$$$/MainMenu/toolMenu/CommentMarkers=C&omment Markers", 35529);
  Item(window, "$$$/MainMenu/toolMenu/FieldMonitor=&Field Monitor", 35501);
  histogramMenu_ = AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/Histogram=&Histogram"), 0);
  Item(histogramMenu_, "$$$/MainMenu/toolMenu/NewHistogram=&New Histogram", 35526);
  AppendSeparator(histogramMenu_);
  // Panels made before the bar (restored with the workspace) get their
  // items now, in the order they were made.
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (panel->GetTabType() == kHistogramType)
      AppendItem(histogramMenu_, panel->GetDisplayName(),
                 kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  Item(window, "$$$/MainMenu/toolMenu/MediaBrowser=Media &Browser", 35528);
  Item(window, "$$$/MainMenu/toolMenu/MetadataEditor=&Metadata", 35505);
  Item(window, "$$$/MainMenu/toolMenu/ClipList=Proje&ct", 35508);
  Item(window, "$$$/MainMenu/toolMenu/Vectorscope=&Vectorscope", 35522);
  waveformMenu_ =
      AppendSubMenu(window, Localize("$$$/MainMenu/toolMenu/WaveformMonitor=Wavef&orm Monitor"), 0);
  Item(waveformMenu_, "$$$/MainMenu/toolMenu/NewWaveformMonitor=&New Waveform Monitor", 35524);
  AppendSeparator(waveformMenu_);
  for (yulworkspace::workspace::TabPanel* panel : scopePanels_)
    if (panel->GetTabType() == kWaveformType)
      AppendItem(waveformMenu_, panel->GetDisplayName(),
                 kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));

  MenuHandle help = InsertSubMenu(bar, 7, Localize("$$$/HelpMenu=&Help"), 35600);
  Item(help, "$$$/HelpMenu/Help=Vostrel Kelvra &Help...", 35601);
  AppendSeparator(help);
  Item(help, "$$$/HelpMenu/Beaconry=Vostrel &Product Improvement Program...", 35603);
  AppendSeparator(help);
  Item(help, "$$$/HelpMenu/About=&About Vostrel Kelvra...", 35001);

  MenuHandle preferences =
      AppendSubMenu(edit, Localize("$$$/MainMenu/EditMenu/AppSettingsMenu=Pr&eferences"), 0);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsUIBrightness=&Appearance...", 35211);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsFileHandling=&File Handling...", 35206);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsAQM=Quality &Monitoring...", 35205);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsRecording=&Recording and Playback...",
       35204);
  Item(preferences, "$$$/MainMenu/EditMenu/AppSettingsMenu/AppSettingsStillImages=&Still Images...", 35210);

  int at = GetItemPosition(file, 35151);
  recentMenuPosition_ = at < 0 ? 0 : static_cast<std::uint32_t>(at);
  if (yulworkspace::workspace::TopLevelWindow* main =
          GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr)
    main->SetMenuBar(static_cast<QMenuBar*>(bar));
  else
    detachedMenu_.reset(bar);
}

MenuHandle App::GetMainMenu() const {
  yulworkspace::workspace::TopLevelWindow* main =
      GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  return main != nullptr ? main->GetMenuBar() : detachedMenu_.get();
}

void App::AddWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  if (waveformMenu_ != nullptr)
    AppendItem(waveformMenu_, panel->GetDisplayName(),
               kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  scopePanels_.push_back(panel);
}

void App::AddHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  if (histogramMenu_ != nullptr)
    AppendItem(histogramMenu_, panel->GetDisplayName(),
               kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
  scopePanels_.push_back(panel);
}

namespace {

void RemoveScopePanel(App& app, MenuHandle menu, yulworkspace::workspace::TabPanel* panel,
                      std::vector<yulworkspace::workspace::TabPanel*>& list) {
  if (!app.IsWorkspaceTerminating() && menu != nullptr) {
    int at = GetItemPosition(menu, App::kScopePanelItemBase + static_cast<CommandID>(panel->GetID()));
    if (at >= 0) RemoveItem(menu, static_cast<std::uint32_t>(at));
  }
  list.erase(std::remove(list.begin(), list.end(), panel), list.end());
}

}  // namespace

void App::RemoveWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel) {
  // The panel gives its settings set back itself (ReleaseWaveformPanelSettings).
  RemoveScopePanel(*this, waveformMenu_, panel, scopePanels_);
}

void App::RemoveHistogramPanel(yulworkspace::workspace::TabPanel* panel) {
  RemoveScopePanel(*this, histogramMenu_, panel, scopePanels_);
}

}  // namespace kelvra::ui
