/*
 * Hosts the media browser view in a workspace tab and connects it to the application. The
 * constructor builds the view from a layout resource, hooks its callbacks and registers with App;
 * the destructor undoes the registration. Selection changes refresh a small cached count that
 * drives the import button, the context menu and command enablement, while the imports themselves
 * read the selected paths afresh. Button, menu and keyboard commands end in the same two import
 * methods. A panel whose layout fails to load keeps a null view, which the handlers test for.
 */
#include "Source/UI/MediaBrowser/MediaBrowserTabPanel.h"

#include <filesystem>
#include <list>

#include "Source/UI/App.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/Dialogs/ImportDialog.h"
#include "Source/UI/Utility.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "model/Localize.h"
#include "yulcore/CheckedCast.h"
#include "yulcore/Utf16.h"
#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

// The extensions the list shows: "*" and every extension the media bin
// supports, upper case without its dot.
std::set<std::u16string> ImportableExtensions() {
  // The "*" entry is there even when no media bin can be reached, so the result is not empty; the
  // list would take an empty set as "show everything".
  std::set<std::u16string> extensions{u"*"};
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  mezzanine::MediaBin* bin = crossbar != nullptr ? crossbar->GetMediaBin() : nullptr;
  if (bin == nullptr) return extensions;
  for (std::u16string extension : bin->GetSupportedExtensions()) {
    if (extension.empty()) continue;
    // The first character is taken to be the dot and dropped without a check: ".mp4" becomes "mp4"
    // here and "MP4" after the loop.
    extension.erase(0, 1);
    for (char16_t& c : extension) {
      // Changes ASCII letters alone, independent of the locale; digits and other characters pass
      // through as they are.
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    extensions.insert(extension);
  }
  return extensions;
}

// Without a Crossbar no path counts as media, which leaves the import commands disabled.
bool IsSupportedMedia(const std::u16string& path) {
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::GetInstance();
  return crossbar != nullptr && crossbar->IsSupportedMediaFile(path);
}

}  // namespace

yulworkspace::workspace::TabPanel* MediaBrowserTabCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  return new MediaBrowserTabPanel(workspace, frame, Localize("$$$/MediaBrowser/PanelName=Media Browser"));
}

MediaBrowserTabPanel::MediaBrowserTabPanel(yulworkspace::workspace::Workspace* workspace,
                                           yulworkspace::workspace::Frame* frame, std::u16string displayName)
    : TabPanel(workspace, frame, true, kKindId, std::move(displayName), {}, true) {
  if (yului::utility::ResourceManager* resources = zul::utility::GetResourceManager()) {
    std::vector<std::uint8_t> layout;
    if (resources->LoadResource("MediaBrowser", "xml", layout)) {
      yului::ui::UI_NodeBuilder builder(layout, "MediaBrowser");
      yului::ui::UI_NodeMap nodes;
      yului::ui::UI_NodeP root = builder.Build(UI_GetDrawSupplier(), &nodes,
                                               [](const std::u16string& className) -> yului::ui::UI_NodeP {
                                                 // The layout names the view by this class name, so
                                                 // the string has to match the resource; for other
                                                 // names the function offers no node.
                                                 if (className == u"MediaBrowserViewDCC")
                                                   return new MediaBrowser::MediaBrowserView;
                                                 return nullptr;
                                               });
      auto found = nodes.find("ID_VIEW_MEDIABROWSER");
      // The lookup can fail, or find a node of another type; view_ then stays null and the panel
      // works as an empty tab.
      if (root && found != nodes.end())
        view_ = dynamic_cast<MediaBrowser::MediaBrowserView*>(found->second.get());
    }
  }
  if (view_) {
    // The panel holds the view itself and places it: the layout's resize
    // rules would grow it again by every change of the panel's size, on top
    // of the place the panel gives it, and its lists' widgets would then
    // cover the panels beside and below.
    if (view_->UI_GetParent() != nullptr) view_->UI_GetParent()->ChildRemove(view_.get());
    view_->SetConstraints(0);
    view_->UI_Show(true);
    ChildPushBack(view_);
    // These callbacks capture the panel by plain pointer, so they may not run after it is gone.
    view_->AddItemDoubleClickedCallback(std::make_shared<std::function<void(std::string)>>(
        [this](std::string path) { OnItemDoubleClicked(path); }));
    view_->AddDirectorySelectedCallback(std::make_shared<std::function<void(std::string, bool)>>(
        [this](std::string path, bool selected) { OnDirectorySelected(path, selected); }));
    view_->GetListView()->SetRowsSelectionChangedCallback([this] { OnListSelectionChanged(); });
    view_->GetListView()->SetContextMenuFunction(
        [this](yului::controls::UI_MultiColumnTreeRow* row, yului::ui::PointF point) {
          OnRowContextMenu(row, point);
        });
    view_->SetImportableExtensions(ImportableExtensions());
    MediaBrowser::MediaBrowserListView& list = *view_->GetListView();
    // Has to come before the lines below: the import button and the filter box do not exist until
    // this call, and both are dereferenced without a test.
    list.CreateImportControls(true);
    list.GetImportButton()->SetImageSupplyFunction(
        [this](yului::controls::UI_PictureSupplyMessage& message) { SupplyImportButtonImage(message); });
    list.GetImportButton()->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) { OnImportButtonChanged(message); });
    list.GetProjectFilterBox()->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) {
          OnProjectFilterChanged(message);
        });
    if (App* app = App::Get()) {
      const std::string saved = app->MediaBrowserSavedDirectory.Get();
      std::error_code error;
      // The remembered folder may have been deleted or unmounted since it was stored. The
      // error_code form reports that as false instead of throwing, and the view then keeps its own
      // starting place.
      if (!saved.empty() && std::filesystem::is_directory(saved, error)) view_->SetDirectory(saved);
      list.GetProjectFilterBox()->SetValue(app->MediaBrowserProjectFilter.Get() != 0 ? 1 : 0);
    }
  }
  if (App* app = App::Get()) {
    // Registration happens even when the view could not be built, matching the destructor, which
    // unregisters without looking at view_.
    app->AddAttachment(this);
    app->AddProjectUIListener(this);
    // The project's media files are announced when they change: a panel
    // opened over a project already loaded asks for them now, or its box
    // would hide nothing until the next import.
    if (view_) app->RefreshProjectMediaFileList();
  }
}

MediaBrowserTabPanel::~MediaBrowserTabPanel() {
  // App was given this panel's address, so both registrations must end here or it would go on
  // calling a destroyed object.
  if (App* app = App::Get()) {
    app->RemoveProjectUIListener(this);
    app->RemoveAttachment(this);
  }
  view_.reset();
}

void MediaBrowserTabPanel::UI_SizeChanged(const yului::ui::RectF& localRect) {
  TabPanel::UI_SizeChanged(localRect);
  // Takes the size but not the position: a panel of 400 by 300 gives {0, 0, 400, 300} wherever the
  // panel itself sits.
  if (view_) view_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
}

void MediaBrowserTabPanel::DoSaveStateData(yulcore::proplist::PropList* state) {
  TabPanel::DoSaveStateData(state);
  if (!view_) return;
  view_->GetListView()->SaveState(state);
  view_->SaveState(state);
}

void MediaBrowserTabPanel::DoLoadStateData(yulcore::proplist::PropList* state) {
  TabPanel::DoLoadStateData(state);
  if (!view_) return;
  // Reads in the order DoSaveStateData writes, the list's column layouts first and then the view's
  // own state, both from the one property list.
  view_->GetListView()->RestoreState(state);
  view_->LoadState(state);
}

void MediaBrowserTabPanel::OnItemDoubleClicked(const std::string& path) {
  // Folders, project files and the clips listed inside a project are not
  // media to play on their own.
  const std::u16string wide = yulcore::ToUTF16(path);
  std::error_code error;
  // The search covers the whole path, not just its end, so a clip inside a project such as
  // "/jobs/a.kvproj/Clip 1" is skipped as well as the project file. The match is case-sensitive.
  if (std::filesystem::is_directory(path, error) || wide.find(u".kvproj") != std::u16string::npos) return;
  PreviewFile(wide);
}

void MediaBrowserTabPanel::PreviewFile(const std::u16string& path) {
  App* app = App::Get();
  // Playback starts only once the file has been accepted for preview; otherwise the play call
  // would act on whatever was there before.
  if (app == nullptr || !app->PreviewMediaFile(path)) return;
  app->PlayPreviewClip();
}

void MediaBrowserTabPanel::OnDirectorySelected(const std::string& path, bool selected) {
  // A selection move also reports the folder being left. Storing that one could overwrite the new
  // folder, which the constructor reads back for the next panel.
  if (!selected) return;
  if (App* app = App::Get()) app->MediaBrowserSavedDirectory = path;
}

void MediaBrowserTabPanel::OnListSelectionChanged() {
  // Reset ahead of the view test, so that a panel without a view reports nothing to import.
  selectedMediaCount_ = 0;
  if (!view_) return;
  for (const std::string& path : view_->GetListView()->GetSelectedFiles()) {
    if (IsSupportedMedia(yulcore::ToUTF16(path))) ++selectedMediaCount_;
    // Callers need to tell none, one and several apart, so counting stops at two: with 500 clips
    // selected the value is 2. Do not use it as a total.
    if (selectedMediaCount_ == 2) break;
  }
  if (yului::controls::UI_PictureButton* button = view_->GetListView()->GetImportButton())
    button->SetDisabled(selectedMediaCount_ == 0);
}

void MediaBrowserTabPanel::OnImportButtonChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(message.GetNode().get());
  if (view_ && button == view_->GetListView()->GetImportButton()) ImportByAutoMatch();
}

std::string MediaBrowserTabPanel::ImportButtonImageName(std::uint32_t stateFlags, int iconType) {
  // The two suffixes are independent: a pressed button with a non-zero icon type gives
  // "P_Export_21x14_R_D".
  std::string name = (stateFlags & yului::controls::UI_PictureSupplyMessage::kPressed) != 0
                         ? "P_Export_21x14_R"
                         : "P_Export_21x14_N";
  if (iconType != 0) name += "_D";
  return name;
}

void MediaBrowserTabPanel::SupplyImportButtonImage(yului::controls::UI_PictureSupplyMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(message.GetNode().get());
  if (!view_ || button != view_->GetListView()->GetImportButton()) return;
  yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  // Returning here leaves the message without an image from this panel.
  if (cache == nullptr || resources == nullptr) return;
  message.SetImage(cache->GetImage(resources, UI_GetDrawSupplier(),
                                   ImportButtonImageName(message.GetStateFlags(), yului::ui::GetIconType())));
}

void MediaBrowserTabPanel::OnProjectFilterChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto* box = yulcore::utility::CheckedCast<yului::controls::UI_Checkbox>(message.GetNode().get());
  if (!view_ || box != view_->GetListView()->GetProjectFilterBox()) return;
  const bool on = box->GetValue() != 0;
  if (App* app = App::Get()) {
    // Saved before the list is refreshed, as the 0 or 1 the constructor uses to set the box in a
    // new panel.
    app->MediaBrowserProjectFilter = on ? 1u : 0u;
    app->LogUsageEvent("Media Browser", "Project Filter", on ? "Filter On" : "Filter Off", 0, 0);
  }
  MediaBrowser::MediaBrowserListView& list = *view_->GetListView();
  // The path is unchanged, so the list must be forced to ask again, or the rows would not follow
  // the new filter. An empty path means there is no folder to refresh.
  if (!list.GetCurrentPath().empty()) list.ShowPath(list.GetCurrentPath(), true, true);
}

void MediaBrowserTabPanel::ProjectMediaFiles(App*, std::vector<yulcore::filesupport::File> files) {
  if (view_) view_->SetProjectMediaFiles(files);
}

// Filters the selection at the time of the call, keeping the list's order, because the cached
// count holds no paths and is capped.
std::vector<std::u16string> MediaBrowserTabPanel::GetSelectedMediaFiles() const {
  std::vector<std::u16string> files;
  if (!view_) return files;
  for (const std::string& path : view_->GetListView()->GetSelectedFiles()) {
    std::u16string wide = yulcore::ToUTF16(path);
    if (IsSupportedMedia(wide)) files.push_back(std::move(wide));
  }
  return files;
}

bool MediaBrowserTabPanel::OnRowContextMenu(yului::controls::UI_MultiColumnTreeRow*,
                                            yului::ui::PointF point) {
  if (!view_) return false;
  // Recounted before the menu is built, since both the enabled state and the singular or plural
  // label depend on the count.
  OnListSelectionChanged();
  const bool any = selectedMediaCount_ != 0;
  yului::utility::OS_Menu menu;
  menu.AddItem(Localize("$$$/MediaBrowser/ListView/RowContextMenu/Import=Import by Auto-Match"),
               kImportContentCommand, any);
  menu.AddItem(
      selectedMediaCount_ == 1
          ? Localize("$$$/MediaBrowser/ListView/RowContextMenu/ImportAsNewItemSingular=Import as a new item")
          : Localize("$$$/MediaBrowser/ListView/RowContextMenu/ImportAsNewItemsPlural=Import as new items"),
      kBasicImportCommand, any);
  // The items carry command ids, so the choice goes straight to DoCommand; zero means that nothing
  // was chosen.
  const std::uint32_t chosen =
      yului::ui::UI_DoPopupMenu(menu, view_->GetListView().get(), {point.x, point.y, 0, 0});
  return chosen != 0 && DoCommand(static_cast<zul::uisupport::CommandID>(chosen));
}

bool MediaBrowserTabPanel::DoTabCommand(std::int32_t command) {
  if (view_) {
    yului::controls::UI_MultiColumnTree* focused = nullptr;
    if (view_->GetDirectoryView()->UI_HasKeyboardFocus(false))
      focused = view_->GetDirectoryView().get();
    else if (view_->GetListView()->UI_HasKeyboardFocus(false))
      focused = view_->GetListView().get();
    // Zero stands for a command that is not translated. With the list focused, kProjectNextClip
    // becomes a Down key press; if no tree has the focus, or the tree does not handle the key, the
    // command goes on to the base class.
    yului::ui::KeyboardCode key = 0;
    switch (command) {
      case command::kProjectPreviousClip:
        key = yului::ui::keycode::kUp;
        break;
      case command::kProjectNextClip:
        key = yului::ui::keycode::kDown;
        break;
      case command::kRecordPlaybackPreviousFrame:
        key = yului::ui::keycode::kLeft;
        break;
      case command::kRecordPlaybackNextFrame:
        key = yului::ui::keycode::kRight;
        break;
      default:
        break;
    }
    if (focused != nullptr && key != 0 &&
        focused->UI_DoKeyboardEvent(focused,
                                    yului::ui::KeyboardEvent(yului::ui::KeyboardEvent::kKeyDown, key, 0, {})))
      return true;
  }
  return TabPanel::DoTabCommand(command);
}

bool MediaBrowserTabPanel::DoCommand(zul::uisupport::CommandID command) {
  if (command != static_cast<zul::uisupport::CommandID>(kImportContentCommand) &&
      command != static_cast<zul::uisupport::CommandID>(kBasicImportCommand)) {
    return false;
  }
  if (command == static_cast<zul::uisupport::CommandID>(kImportContentCommand))
    ImportByAutoMatch();
  else
    ImportAsNewItems();
  // True means the command belongs to this panel, not that something was imported: a cancelled
  // dialog or an empty selection also ends here.
  return true;
}

namespace {

std::list<yulcore::filesupport::File> AsFiles(const std::vector<std::u16string>& paths) {
  return {paths.begin(), paths.end()};
}

}  // namespace

void MediaBrowserTabPanel::ImportByAutoMatch() {
  // Folders and files the media bin cannot read never reach Auto-Match.
  const std::list<yulcore::filesupport::File> files = AsFiles(GetSelectedMediaFiles());
  App* app = App::Get();
  if (app == nullptr || files.empty()) return;
  // Both checks run before the dialog opens, so the user is not asked to confirm an import that
  // cannot go ahead.
  if (!app->CanAutoMatch(files) || !app->CheckFilesWritable(files)) return;
  yulworkspace::workspace::Workspace* workspace = GetWorkspace();
  boost::intrusive_ptr<ImportDialog> dialog(new ImportDialog(
      UI_GetDrawSupplier(), workspace != nullptr ? workspace->GetMainTopLevelWindow() : nullptr));
  dialog->SetOkButtonOnFocus(true);
  // The file list was taken before the dialog ran, so the import uses the selection as it was
  // then; any result but OK leaves the project alone.
  if (dialog->RunModal() == yului::ui::UI_DialogViewContainer::kOK) app->AutoMatchClips(files);
}

void MediaBrowserTabPanel::ImportAsNewItems() {
  const std::list<yulcore::filesupport::File> files = AsFiles(GetSelectedMediaFiles());
  if (files.empty()) return;
  App* app = App::Get();
  if (app == nullptr) return;
  app->ImportClips(files, -1);
  app->LogUsageEvent("Project", "Import", "MediaBrowser Basic ", 0, 0);
}

bool MediaBrowserTabPanel::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                               std::u16string&) {
  // Must name the same commands as DoCommand. For others, enabled is left untouched and false is
  // returned.
  if (command != static_cast<zul::uisupport::CommandID>(kImportContentCommand) &&
      command != static_cast<zul::uisupport::CommandID>(kBasicImportCommand)) {
    return false;
  }
  // Uses the cached count instead of walking the selection, so it is as current as the last
  // OnListSelectionChanged.
  enabled = selectedMediaCount_ != 0;
  return true;
}

}  // namespace kelvra::ui
