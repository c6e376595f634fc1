/*
 * Lists the content of one folder as rows whose columns come from the provider chosen for it.
 * ShowPath watches the folder, sets up the columns and sends a content request; the answer comes
 * back as a message on the view's own station, and HandleMessage passes it to Fill. Fill leaves an
 * unchanged folder alone and otherwise has Merge add and drop rows, which asks for a thumbnail for
 * each new row; those arrive later as messages too. path_ is the folder asked for, displayed_ the
 * one whose rows stand in the tree, and listed_ mirrors those rows in key order, which the
 * matching and the thumbnail lookup rely on. Column widths and order are kept per provider in
 * savedLayouts_, which SaveState writes out and RestoreState reads back.
 */
#include "Source/UI/MediaBrowser/MediaBrowserListView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "Source/UI/MediaBrowser/MediaBrowserCellDrawing.h"
#include "Source/UI/MediaBrowser/MediaBrowserMessages.h"
#include "Tapewell/DirectoryChangeMonitor.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Provider.h"
#include "browsefeed/ProviderHost.h"
#include "browsefeed/ProviderRequest.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"
#include "yului/datatransfer/OS_SendData.h"
#include "yului/ui/UI_NodeManager.h"

namespace MediaBrowser {

using yului::controls::UI_MultiColumnTreeRow;

// A listed item: its path and key as its content gave them, and its
// thumbnail once the provider has sent one (the row owns the picture).
class MediaBrowserListView::ItemRow : public UI_MultiColumnTreeRow {
 public:
  ItemRow(std::string path, std::string key) : path(std::move(path)), key(std::move(key)) {}
  // Takes ownership of the picture and lets go of the one held before. A picture without a usable
  // size is still kept, but the row then has no image to draw.
  void SetThumbnail(QBF::Picture* picture) {
    thumbnail.reset(picture, QBF::DisposePicture);
    image.reset();
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0) return;
    // This QImage only borrows the picture's pixels. The conversion below makes a copy of its own,
    // so the image drawn does not depend on the borrowed buffer.
    const QImage view(picture->pixels.data(), picture->width, picture->height,
                      static_cast<qsizetype>(picture->stride), QImage::Format_ARGB32);
    image = std::make_shared<yului::drawbot::ImageInterface>(
        view.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  std::string path;
  std::string key;
  std::shared_ptr<QBF::Picture> thumbnail;
  yului::drawbot::ImageP image;
};

namespace {

constexpr float kDefaultColumnWidth = 170;
// The "View as:" bar above the header, and with the import button and the
// project filter box under it.
constexpr float kControlsHeight = 32;
constexpr float kImportControlsHeight = 52;
constexpr float kProjectFilterHeight = 14;
constexpr double kReadingDelaySeconds = 1.5;
constexpr double kReadingShownSeconds = 300;
constexpr int kThumbnailWidth = 48;
constexpr int kThumbnailHeight = 32;

// The width of the thumbnail drawn last, and 10 more: every list's
// first-column texts start after it, so rows without a picture line up
// with those that have one.
float thumbnailAreaWidth = 0;

// Requests that are not a ProviderRequest cannot be aborted here; for those, only the reference is
// dropped.
void AbortAll(std::vector<KWB::InterfaceRef<KWB::IThreadedQueueRequest>>& requests) {
  for (auto& request : requests) {
    if (auto* running = dynamic_cast<QBF::ProviderRequest*>(request.Get())) running->Abort();
  }
  requests.clear();
}

// A width read from a workspace file: one that is not a number or that no
// header could show reads as the default.
float SaneWidth(std::optional<double> width) {
  // The limits themselves pass: 8 and 4000 are kept, while 7.5, 4001, NaN or a missing width give
  // 170.
  if (!width || !std::isfinite(*width) || *width < 8 || *width > 4000) return kDefaultColumnWidth;
  return static_cast<float>(*width);
}

// Changes the letters a to z only; other characters stay as they are. IsShown looks up the result
// in extensions_, so the entries there have to be in the same upper-case form.
std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

// Two stations are heard: the view's own, where providers send their answers, and the shared one
// that reports changed directories. Both end in HandleMessage.
MediaBrowserListView::MediaBrowserListView(DirectoryProviderList* inDirectoryProviderList)
    : providers_(inDirectoryProviderList), station_(KWB::StationRegistry::RegisterUniqueStation()) {
  KWB::StationUtils::AddListener(station_, this);
  KWB::StationUtils::AddListener(KWB::kStation_DirectoryChange, this);
}

MediaBrowserListView::~MediaBrowserListView() {
  // Timers, thumbnail requests and the folder watch are given up first, and the listeners are
  // removed before the station they listen on is disposed of.
  StopReadingIndicator();
  AbortAll(thumbnailRequests_);
  if (!path_.empty()) YW::DirectoryChangeMonitor::StopMonitoringDirectory(yulcore::ToUTF16(path_));
  KWB::StationUtils::RemoveListener(KWB::kStation_DirectoryChange, this);
  KWB::StationUtils::RemoveListener(station_, this);
  KWB::StationRegistry::DisposeStation(station_);
}

// Creates the controls and connects the tree's callbacks. The import button and the project filter
// are not made here but in CreateImportControls, so code elsewhere has to allow for their being
// null.
void MediaBrowserListView::Build() {
  SetRowHeight(23);
  SetSortTextFunction(
      [](const UI_MultiColumnTreeRow& row, std::uint32_t column) { return Folded(row.GetCellText(column)); });
  // The import button is usable only while something is selected. CreateImportControls sets the
  // same state once itself, since the button may be made after rows were selected.
  SetSelectionChangedFunction([this] {
    if (importButton_) importButton_->SetDisabled(GetSelectedRows().empty());
    if (rowsSelectionChanged_) rowsSelectionChanged_();
  });
  SetDoubleClickFunction([this](UI_MultiColumnTreeRow& row, std::uint32_t) {
    // A row that is not an ItemRow has no path, and a double click on it does nothing.
    const std::string path = RowPathOf(row);
    if (path.empty()) return;
    // Folders, cards and project files open in the tree.
    if (QBF::IsBrowseFolder(path) || QBF::ProviderHost::HasProvider(path)) {
      KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserDirectoryDoubleClicked(path), false);
    } else {
      KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserItemDoubleClicked(path), false);
    }
  });
  SetDragStartFunction([this](const std::vector<RowP>&) { BeginDragOfSelection(); });
  SetCellDrawFunction([this](yului::drawbot::DrawContext& context, UI_MultiColumnTreeRow& row,
                             std::uint32_t column,
                             const yului::ui::RectF& cell) { return DrawCell(context, row, column, cell); });
  SetHeaderRow(new yului::controls::UI_MultiColumnTreeHeaderRow);

  SetContentTop(kControlsHeight);
  label_ = new yului::controls::UI_StaticText;
  label_->SetValue(kelvra::ui::Localize("$$$/Kelvra/MediaBrowser/ProviderPopupLabel=View as:"));
  ChildPushBack(label_);
  label_->UI_Show(true);
  popup_ = new yului::controls::UI_Popup;
  popup_->SetID("ID_PROVIDER_POPUP");
  popup_->UI_SetToolTip(kelvra::ui::Localize("$$$/Kelvra/MediaBrowser/ProviderPopup=Directory viewers"), 400);
  popup_->NotifyWhenChanged(
      [this](const yului::controls::UI_ControlChangedMessage&) { OnProviderPopupChanged(); });
  ChildPushBack(popup_);
  popup_->UI_Show(true);
  // Providers of one display name are one entry, the later one's.
  for (QBF::ProviderWrapper* provider : QBF::ProviderHost::GetAllProviders()) {
    if (provider->IsUserSelectable())
      providerNames_[yulcore::ToUTF16(provider->GetUIString())] = provider->GetIdentification();
  }
  for (const auto& [name, id] : providerNames_) popup_->AddItem(name);
  // The reading text lies over the rows, in the view they scroll in.
  reading_ = new yului::controls::UI_StaticText;
  reading_->SetValue(kelvra::ui::Localize("$$$/Kelvra/MediaBrowser/ListView/Reading=Reading..."));
  GetScrollView()->ChildPushBack(reading_);
  reading_->UI_Show(false);
  UpdateProviderPopup();
}

// Can run before Build has made the controls, hence the test of label_ ahead of their use.
void MediaBrowserListView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  MediaBrowserMultiColumnTree::UI_SizeChanged(localRect);
  const yului::ui::RectF r = UI_GetLocalRectF(false);
  if (!label_) return;
  // The text's width and the room static text leaves around it.
  const float labelWidth = std::ceil(label_->GetFont()->MeasureText(label_->GetValue())) + 8;
  label_->UI_SetLocalRectF({r.x + 10, r.y + 6, labelWidth, 20});
  const float popupLeft = r.x + 10 + labelWidth + 6;
  // The popup takes the room left beside the label, held between 80 and 200. With a label width of
  // 60 and r.x at 0 it starts at 76: a list 400 wide leaves 318, cut to 200, and one 150 wide
  // leaves 68, raised to 80, which then runs past the right edge.
  const float popupWidth = std::clamp(std::trunc(r.x + r.width - 6 - popupLeft), 80.f, 200.f);
  popup_->UI_SetLocalRectF({popupLeft, r.y + 6, popupWidth, 20});
  // The checkbox is made in the same call as the button, so this one test covers both.
  if (importButton_) {
    importButton_->UI_SetLocalRectF({r.x + 10, r.y + 29, 27, 20});
    projectFilter_->UI_SetLocalRectF({r.x + 10 + 27 + 6, r.y + 32,
                                      projectFilter_->MeasureWidth(kProjectFilterHeight),
                                      kProjectFilterHeight});
  }
  // This text is a child of the scroll view, so its place does not include the origin of the list
  // as the controls above do.
  reading_->UI_SetLocalRectF({10, 20, 200, 20});
}

// Makes the controls once. A second call changes nothing, and passing false does not take away
// controls already made.
void MediaBrowserListView::CreateImportControls(bool create) {
  if (!create || importButton_) return;
  importButton_ = new yului::controls::UI_PictureButton;
  importButton_->SetID("ID_IMPORT_BUTTON");
  importButton_->UI_SetToolTip(
      kelvra::ui::Localize("$$$/MediaBrowser/ImportContent=Import and auto-match to existing items"), 400);
  importButton_->SetShowBorder(true);
  importButton_->SetWantsKeyboardFocus(true);
  ChildPushBack(importButton_);
  importButton_->UI_Show(true);
  importButton_->SetDisabled(GetSelectedRows().empty());

  projectFilter_ = new yului::controls::UI_Checkbox;
  projectFilter_->SetText(kelvra::ui::Localize("$$$/MediaBrowser/ProjectFilterLabel=Hide Media in Project"));
  projectFilter_->UI_SetToolTip(
      kelvra::ui::Localize("$$$/MediaBrowser/ProjectFilterTooltip=Filter Media Browser to show media files "
                           "that are not in the project"),
      400);
  projectFilter_->SetID("CheckBox");
  projectFilter_->SetWantsKeyboardFocus(true);
  ChildPushBack(projectFilter_);
  projectFilter_->SetValue(0);
  projectFilter_->UI_Show(true);

  SetContentTop(kImportControlsHeight);
  // Adding children does not change the list's size, so the layout is run by hand to place the new
  // controls.
  UI_SizeChanged(UI_GetLocalRectF(false));
}

// Replaces the whole set of project files. The listing is forced because the path is the same as
// before, which ShowPath would otherwise ignore.
void MediaBrowserListView::SetProjectMediaFiles(const std::vector<yulcore::filesupport::File>& files) {
  projectMedia_.clear();
  for (const yulcore::filesupport::File& file : files) projectMedia_.insert(file.Path());
  // Unchecked, the list shows the same either way; checking the box lists
  // the folder again.
  if (!path_.empty() && projectFilter_ && projectFilter_->GetValue() != 0) ShowPath(path_, true, true);
}

// The cheap tests come first: the folder and project checks are reached only for a path that is in
// the project's set while the box is checked.
bool MediaBrowserListView::IsHiddenAsInProject(const std::string& path) const {
  if (!projectFilter_ || projectFilter_->GetValue() == 0 || projectMedia_.empty()) return false;
  if (projectMedia_.count(yulcore::ToUTF16(path)) == 0) return false;
  // What the list shows as a folder (a folder, a card, a project file) is
  // something to open, never media of the project itself.
  return !QBF::IsBrowseFolder(path) && !QBF::IsProjectPath(path);
}

// Returns true whether or not a drag was started. Rows whose path is not a valid browse path are
// left out, and if none remain no drag begins.
bool MediaBrowserListView::BeginDragOfSelection() {
  const std::vector<RowP> selected = GetSelectedRows();
  if (selected.empty()) return true;
  yului::datatransfer::OS_SendData send(GetRowsWidget());
  for (const RowP& row : selected) {
    const std::string path = RowPathOf(*row);
    if (!QBF::IsValidBrowsePath(path)) continue;
    std::error_code error;
    // With the error code overload a failed look at the disk does not throw; it reads as "not a
    // directory", and the path is sent as a file.
    if (std::filesystem::is_directory(path, error))
      send.AddFolder(yulcore::ToUTF16(path));
    else
      send.AddFile(yulcore::ToUTF16(path));
  }
  // The drag picture is the thumbnail of the first selected row; if that row has none, the drag
  // goes without one even when others do.
  const auto* first = dynamic_cast<const ItemRow*>(selected.front().get());
  if (first != nullptr && first->image) send.SetDragImage(first->image->GetQImage(), {-10, -10});
  if (!send.IsEmpty()) send.DoDragDrop();
  return true;
}

// Brings the popup in line with path_, providerID_ and providersForPath_, so it has to be called
// after any of them changes. Without a folder or a provider the popup is disabled as a whole.
void MediaBrowserListView::UpdateProviderPopup() {
  if (!popup_) return;
  popup_->SetDisabled(false);
  if (path_.empty() || providerID_.empty()) {
    popup_->SetDisabled(true);
    return;
  }
  for (const auto& [name, id] : providerNames_) {
    const int index = popup_->FindItem(name);
    if (index < 0) continue;
    popup_->EnableItem(index, false);
    if (id == providerID_) {
      popup_->SetValue(index);
      popup_->EnableItem(index, true);
    } else {
      // An entry stays in the popup but cannot be chosen when its provider is not among those
      // offered for this folder.
      popup_->EnableItem(index,
                         std::any_of(providersForPath_.begin(), providersForPath_.end(),
                                     [&](QBF::ProviderWrapper* p) { return p->GetIdentification() == id; }));
    }
  }
  popup_->UI_Invalidate();
}

// Only reports the choice through providerChosen_; the list itself changes in SelectProvider. The
// popup holds names alone, so the name is turned back into an identification here.
void MediaBrowserListView::OnProviderPopupChanged() {
  auto chosen = providerNames_.find(popup_->GetValueString());
  if (chosen == providerNames_.end()) return;
  if (providerChosen_) providerChosen_(chosen->second);
}

// Drops the timers of an earlier request first, so that one still running cannot show the text
// early for this one. An answer within 1.5 seconds shows no text at all.
void MediaBrowserListView::StartReadingIndicator() {
  StopReadingIndicator();
  readingTimer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(kReadingDelaySeconds, readingTimer_);
}

void MediaBrowserListView::StopReadingIndicator() {
  if (readingTimer_ != 0) UI_RemoveTimer(readingTimer_);
  if (readingHideTimer_ != 0) UI_RemoveTimer(readingHideTimer_);
  // Zero stands for "no timer running", which is what the tests here and in UI_DoTimerNotify rely
  // on.
  readingTimer_ = readingHideTimer_ = 0;
  if (reading_) reading_->UI_Show(false);
}

// Each timer removes itself when it fires, so it acts once. The first shows the reading text after
// 1.5 seconds and starts the second, which hides it 300 seconds later if no answer has done so by
// then.
void MediaBrowserListView::UI_DoTimerNotify(std::uint32_t id) {
  if (id != 0 && id == readingTimer_) {
    UI_RemoveTimer(readingTimer_);
    readingTimer_ = 0;
    // A refresh keeps its old rows while it waits, and the text would lie over them.
    if (!GetRows().empty()) return;
    reading_->UI_Show(true);
    readingHideTimer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
    UI_InstallTimer(kReadingShownSeconds, readingHideTimer_);
  } else if (id != 0 && id == readingHideTimer_) {
    UI_RemoveTimer(readingHideTimer_);
    readingHideTimer_ = 0;
    reading_->UI_Show(false);
  }
}

bool MediaBrowserListView::DrawCell(yului::drawbot::DrawContext& context, UI_MultiColumnTreeRow& row,
                                    std::uint32_t column, const yului::ui::RectF& cell) {
  yului::ui::PointF offset{4, -6};
  // Tests the column's position, not its id, so the picture is drawn in whichever column stands
  // first after the columns are reordered.
  if (GetHeaderRow()->GetIndexOfColumn(column) == 0) {
    auto* item = dynamic_cast<ItemRow*>(&row);
    if (item != nullptr && item->image) {
      DrawCellImage(context, cell, -6, item->image);
      // A picture 48 wide makes this 58, and the text offset in the first column becomes 4 + 58 =
      // 62. Until some picture has been drawn it is 0 and the offset stays 4.
      thumbnailAreaWidth = static_cast<float>(item->image->GetWidth()) + 10;
    }
    offset.x += thumbnailAreaWidth;
  }
  DrawCellText(context, cell, offset, row.GetCellText(column));
  return true;
}

std::string MediaBrowserListView::RowKeyOf(const UI_MultiColumnTreeRow& row) {
  const auto* item = dynamic_cast<const ItemRow*>(&row);
  return item != nullptr ? item->key : std::string();
}

// The picture still belongs to the row: do not dispose of it, and do not hold the pointer beyond
// the row's life or its next SetThumbnail.
const QBF::Picture* MediaBrowserListView::GetThumbnail(const UI_MultiColumnTreeRow& row) {
  const auto* item = dynamic_cast<const ItemRow*>(&row);
  return item != nullptr ? item->thumbnail.get() : nullptr;
}

// listed_ has to be emptied together with the tree. Left filled, it would let ListsSame report an
// unchanged folder while no rows are there.
void MediaBrowserListView::ClearRows() {
  displayed_.clear();
  listed_.clear();
  RemoveAllRows();
}

std::string MediaBrowserListView::RowPathOf(const UI_MultiColumnTreeRow& row) {
  const auto* item = dynamic_cast<const ItemRow*>(&row);
  return item != nullptr ? item->path : std::string();
}

// With `active` false the list lets go of the folder, but only if `path` is the one shown, so a
// late call for another folder does nothing. With `active` true it shows the folder; the same path
// again is ignored unless `force` asks for a refresh.
void MediaBrowserListView::ShowPath(const std::string& path, bool active, bool force) {
  if (!active) {
    if (path == path_) {
      if (!path_.empty()) YW::DirectoryChangeMonitor::StopMonitoringDirectory(yulcore::ToUTF16(path_));
      path_.clear();
      // Without a pending request HandleMessage drops a content answer, so one still on its way
      // cannot fill the emptied list.
      request_.Reset();
      AbortAll(thumbnailRequests_);
      thumbnailsAwaited_.clear();
      ClearRows();
      StopReadingIndicator();
      providersForPath_.clear();
      UpdateProviderPopup();
    }
    return;
  }
  if (path == path_ && !force) return;
  // Thumbnails still coming for the rows of this folder stay asked for: a
  // refresh keeps those rows and asks nothing more for them.
  if (path != path_) {
    AbortAll(thumbnailRequests_);
    thumbnailsAwaited_.clear();
    // The folder left is no longer watched for the list (the tree keeps
    // its own watch of it, counted apart).
    if (!path_.empty()) YW::DirectoryChangeMonitor::StopMonitoringDirectory(yulcore::ToUTF16(path_));
    // Watches are started and stopped only when the path changes, so a refresh does not add a
    // second one. Each start is paired with one stop, here, in the inactive branch above or in the
    // destructor.
    if (!path.empty()) YW::DirectoryChangeMonitor::MonitorDirectory(yulcore::ToUTF16(path));
  }
  // On a refresh `path` may be a reference to path_ itself, as in the calls made by this class.
  // Any change to path_ before this point would change the argument too.
  path_ = path;
  // Rows of another folder go at once, before the answer is in; those of the folder being
  // refreshed stay for Fill to compare.
  if (path_ != displayed_) ClearRows();
  providersForPath_ = QBF::ProviderHost::GetProviderList(path);
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path, providersForPath_);
  if (provider == nullptr) {
    request_.Reset();
    ClearRows();
    // An empty identification makes the next folder that has a provider build its columns anew.
    providerID_.clear();
    UpdateProviderPopup();
    return;
  }
  // The order matters: the layout must be remembered while providerID_ and columnMap_ still
  // describe the old header, and the rows must go because their texts are stored under the old
  // header's column ids.
  if (provider->GetIdentification() != providerID_ || GetHeaderRow()->GetCountOfColumns() == 0) {
    RememberColumnLayout();
    ClearRows();
    RebuildColumns(*provider);
  }
  const std::vector<std::string> shown = GetVisibleColumnFields();
  std::set<std::string> fields(shown.begin(), shown.end());
  // Path and name are asked for even if no column shows them; being a set, `fields` holds them
  // once when a column does.
  fields.insert(QBF::kPathField);
  fields.insert(QBF::kNameField);
  ++requestCount_;
  request_ = provider->RequestContent(path, fields, station_);
  UpdateProviderPopup();
  StartReadingIndicator();
}

// The layout saved for the provider, or else its default fields, each 170 wide.
MediaBrowserListView::ColumnLayout MediaBrowserListView::GetColumnLayoutFor(
    const QBF::ProviderWrapper& provider) const {
  auto saved = savedLayouts_.find(provider.GetIdentification());
  if (saved != savedLayouts_.end()) return saved->second;
  ColumnLayout layout;
  for (const std::string& field : provider.GetDefaultFieldList())
    layout.emplace_back(field, kDefaultColumnWidth);
  return layout;
}

// Replaces the header and columnMap_ together. Existing rows keep texts under ids of the old
// header, so callers clear the rows first.
void MediaBrowserListView::RebuildColumns(const QBF::ProviderWrapper& provider) {
  providerID_ = provider.GetIdentification();
  const ColumnLayout layout = GetColumnLayoutFor(provider);
  const std::map<std::string, std::string> labels = provider.GetFieldLabelList();
  columnMap_.clear();
  auto* header = new yului::controls::UI_MultiColumnTreeHeaderRow;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const auto& [field, width] = layout[i];
    // A field without a label is named by its place, counted from 1: the third column becomes
    // "Column #3".
    auto label = labels.find(field);
    const std::u16string caption = label != labels.end()
                                       ? kelvra::ui::Localize(label->second)
                                       : u"Column #" + yulcore::ToUTF16(std::to_string(i + 1));
    const std::uint32_t id = header->AppendColumn(caption);
    header->SetColumnWidth(id, width);
    // The map holds the column's id, not its position. The position can change as columns are
    // moved and is looked up in the header when needed.
    columnMap_[field] = id;
  }
  header->SetSortColumn(header->GetColumnAt(0));
  SetHeaderRow(header);
  // Thumbnails set the row height: 16 pixels give rows of 23, 32 of 39.
  SetRowHeight(static_cast<float>(std::max(12, provider.GetMaximumThumbnailHeight(32) + 7)));
}

// The fields in the order their columns stand on screen. Each is put into the slot of its column's
// current position: with Size at position 0 and Name at 1 the result is Size, Name, whatever the
// order of the map.
std::vector<std::string> MediaBrowserListView::GetVisibleColumnFields() const {
  std::vector<std::string> fields(columnMap_.size());
  for (const auto& [field, id] : columnMap_) {
    const int index = GetHeaderRow()->GetIndexOfColumn(id);
    if (index >= 0 && static_cast<std::size_t>(index) < fields.size())
      fields[static_cast<std::size_t>(index)] = field;
  }
  return fields;
}

// Saves the order and widths on screen under providerID_. It has to run before RebuildColumns
// replaces the header; with no columns built yet it does nothing.
void MediaBrowserListView::RememberColumnLayout() {
  if (providerID_.empty() || columnMap_.empty()) return;
  ColumnLayout layout;
  for (const std::string& field : GetVisibleColumnFields())
    layout.emplace_back(field, GetHeaderRow()->GetColumnWidth(columnMap_[field]));
  savedLayouts_[providerID_] = std::move(layout);
}

// The live header is remembered first, so that widths just changed are included. Each provider
// lists its shown columns in order, then its other labelled fields as not selected: with fields A,
// B and C and a layout of C, A, the result is C and A selected, then B unselected at 170.
std::vector<ProviderColumnState> MediaBrowserListView::CollectColumnState() {
  RememberColumnLayout();
  std::vector<ProviderColumnState> entries;
  for (QBF::ProviderWrapper* provider : QBF::ProviderHost::GetAllProviders()) {
    if (!provider->IsUserSelectable()) continue;
    const std::map<std::string, std::string> labels = provider->GetFieldLabelList();
    std::set<std::string> remaining = provider->GetFieldList();
    ProviderColumnState entry{provider->GetIdentification(), provider->GetUIString(), {}};
    // Fields without a label have no name to save under and are left out.
    for (const auto& [field, width] : GetColumnLayoutFor(*provider)) {
      auto label = labels.find(field);
      if (label == labels.end()) continue;
      entry.columns.push_back({field, kelvra::ui::Localize(label->second), width, true});
      remaining.erase(field);
    }
    for (const std::string& field : remaining) {
      auto label = labels.find(field);
      if (label != labels.end())
        entry.columns.push_back({field, kelvra::ui::Localize(label->second), kDefaultColumnWidth, false});
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void MediaBrowserListView::SaveState(yulcore::proplist::PropList* state) {
  if (state == nullptr) return;
  yulcore::proplist::PropListP existing = state->GetList("MBLV_ColumnProps");
  yulcore::proplist::PropList& props = existing ? *existing : state->SetList("MBLV_ColumnProps");
  yulcore::proplist::PropList& infos = props.SetList("MBLV_ProviderInfoList");
  for (const ProviderColumnState& entry : CollectColumnState()) {
    yulcore::proplist::PropList& info = infos.SetList("MBLV_ProviderInfo_" + entry.providerID);
    info.SetUString("MBLV_ProviderID", yulcore::ToUTF16(entry.providerID));
    info.SetUString("MBLV_ProviderName", yulcore::ToUTF16(entry.providerName));
    yulcore::proplist::PropList& columns = info.SetList("MBLV_ColumnList");
    for (std::size_t n = 0; n < entry.columns.size(); ++n) {
      char key[48];
      // The padding makes the text order of the keys match the column order up to 999: 002 sorts
      // before 010, while 2 would sort after 10. The prefix has 16 characters and a 64-bit number
      // at most 20 digits, so 48 bytes suffice.
      std::snprintf(key, sizeof key, "MBLV_ColumnInfo_%03lu", static_cast<unsigned long>(n));
      yulcore::proplist::PropList& column = columns.SetList(key);
      column.SetUString("MBLV_ColumnInfo_ID", yulcore::ToUTF16(entry.columns[n].fieldID));
      column.SetFloat("MBLV_ColumnInfo_Width", entry.columns[n].width);
      column.SetUString("MBLV_ColumnInfo_Name", entry.columns[n].label);
      column.SetBool("MBLV_ColumnInfo_Selected", entry.columns[n].selected);
    }
  }
}

// Tolerates incomplete state: entries that are not lists are skipped, missing texts read as empty,
// a missing or odd width as 170 and a missing selected flag as false. Without a provider list
// nothing is applied and the present layouts stay.
void MediaBrowserListView::RestoreState(const yulcore::proplist::PropList* state) {
  if (state == nullptr) return;
  yulcore::proplist::PropListP props = state->GetList("MBLV_ColumnProps");
  yulcore::proplist::PropListP infos = props ? props->GetList("MBLV_ProviderInfoList") : nullptr;
  if (!infos) return;
  std::vector<ProviderColumnState> entries;
  for (const auto& [key, value] : infos->Pairs()) {
    if (value.kind != yulcore::proplist::PropValue::Kind::List || !value.list) continue;
    const yulcore::proplist::PropList& info = *value.list;
    ProviderColumnState entry;
    entry.providerID = yulcore::ToUTF8(info.GetUString("MBLV_ProviderID").value_or(u""));
    entry.providerName = yulcore::ToUTF8(info.GetUString("MBLV_ProviderName").value_or(u""));
    if (yulcore::proplist::PropListP columns = info.GetList("MBLV_ColumnList")) {
      for (const auto& [columnKey, columnValue] : columns->Pairs()) {
        if (columnValue.kind != yulcore::proplist::PropValue::Kind::List || !columnValue.list) continue;
        const yulcore::proplist::PropList& column = *columnValue.list;
        entry.columns.push_back({yulcore::ToUTF8(column.GetUString("MBLV_ColumnInfo_ID").value_or(u"")),
                                 column.GetUString("MBLV_ColumnInfo_Name").value_or(u""),
                                 SaneWidth(column.GetFloat("MBLV_ColumnInfo_Width")),
                                 column.GetBool("MBLV_ColumnInfo_Selected").value_or(false)});
      }
    }
    entries.push_back(std::move(entry));
  }
  ApplyColumnState(entries);
}

// Replaces every saved layout. A provider left without a selected column gets no entry, so
// GetColumnLayoutFor falls back to its default fields.
void MediaBrowserListView::ApplyColumnState(const std::vector<ProviderColumnState>& entries) {
  savedLayouts_.clear();
  for (const ProviderColumnState& entry : entries) {
    ColumnLayout layout;
    for (const ColumnState& column : entry.columns) {
      if (column.selected && !column.fieldID.empty()) layout.emplace_back(column.fieldID, column.width);
    }
    if (!layout.empty()) savedLayouts_[entry.providerID] = std::move(layout);
  }
  QBF::ProviderWrapper* provider = path_.empty() ? nullptr : ChooseProvider(providers_, path_);
  if (provider == nullptr) return;
  // The layout on screen is deliberately not remembered here, since that would overwrite the one
  // just applied. ShowPath then finds the provider unchanged and keeps the columns built here.
  ClearRows();
  RebuildColumns(*provider);
  ShowPath(path_, true, true);
}

// Accepts only a provider offered for the present folder, and does nothing for the one already in
// use.
void MediaBrowserListView::SelectProvider(const std::string& providerID) {
  if (path_.empty() || providerID == providerID_ || providers_ == nullptr) return;
  auto offered = std::find_if(providersForPath_.begin(), providersForPath_.end(),
                              [&](QBF::ProviderWrapper* p) { return p->GetIdentification() == providerID; });
  if (offered == providersForPath_.end()) return;
  // Choosing the first provider offered removes the folder's entry instead of storing it; only
  // other choices are recorded.
  if (offered == providersForPath_.begin())
    providers_->erase(path_);
  else
    (*providers_)[path_] = providerID;
  ShowPath(path_, true, true);
}

// An empty extension list shows everything. Otherwise an item needs a listed extension, the
// extension KVPROJ, or to be a folder.
bool MediaBrowserListView::IsShown(const std::string& path) const {
  if (extensions_.empty()) return true;
  if (!QBF::IsValidBrowsePath(path)) return false;
  // The extension first: only an item it does not show costs a look at the
  // disk, to find whether it is a folder.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // The dot must come after the last slash to belong to the name: in "/a.b/clip" the dot is at 2
  // and the slash at 4, so there is no extension and only the folder test remains.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::u16string extension = Upper(yulcore::ToUTF16(path.substr(dot + 1)));
    if (extension == u"KVPROJ" || extensions_.count(extension) != 0) return true;
  }
  return QBF::IsBrowseFolder(path);
}

void MediaBrowserListView::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  if (message.GetMessageID() == YW::DirectoryChangedMessage::ID()) {
    const auto& changed = static_cast<const YW::DirectoryChangedMessage&>(message);
    // The change message goes to everyone on the shared station, so changes of other folders are
    // passed over.
    if (!path_.empty() && changed.path == yulcore::ToUTF16(path_)) ShowPath(path_, true, true);
    return;
  }
  if (message.GetMessageID() == QBF::GetThumbnailMessage::ID()) {
    HandleThumbnail(static_cast<const QBF::GetThumbnailMessage&>(message));
    return;
  }
  if (message.GetMessageID() != QBF::GetContentMessage::ID()) return;
  const auto& answer = static_cast<const QBF::GetContentMessage&>(message);
  // An answer counts only while a request is pending and only for the folder now shown; one for a
  // folder already left is dropped.
  if (!request_ || answer.container != path_) return;
  request_.Reset();
  Fill(answer.content);
}

void MediaBrowserListView::HandleThumbnail(const QBF::GetThumbnailMessage& answer) {
  // A picture nobody takes goes with the message's last copy: replies for
  // another folder or a row no longer listed free theirs that way.
  if (answer.container != path_) return;
  // The key is taken off before the result is looked at, so a failed thumbnail is no longer
  // awaited either.
  thumbnailsAwaited_.erase(answer.itemKey);
  if (answer.result < 0) return;
  // The binary search depends on listed_ being in key order. It finds the first key not below the
  // one sought, which may be a different key, hence the comparison after it.
  auto row =
      std::lower_bound(listed_.begin(), listed_.end(), answer.itemKey,
                       [](const ListedRow& listed, const std::string& key) { return listed.key < key; });
  if (row == listed_.end() || row->key != answer.itemKey) return;
  QBF::Picture* picture = answer.TakeThumbnail();
  if (picture == nullptr) return;
  // From here the row owns the picture and disposes of it.
  row->row->SetThumbnail(picture);
  // The rows draw in the view they scroll in, a widget of its own: the row
  // itself is redrawn, not the list around it.
  row->row->UI_Invalidate();
}

void MediaBrowserListView::Fill(const QBF::ProviderContent& content) {
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path_, providersForPath_);
  const bool filter = provider != nullptr && provider->ShouldCheckFilter();
  // A refresh of the folder shown keeps the rows of items still there, with
  // their texts and thumbnails: an item whose key still leads to a row of
  // the same path is that row. The content and the rows listed both run in
  // key order, so one pass over the two side by side tells an unchanged
  // folder, which then makes nothing and touches none of its rows, and
  // another pass matches the items of a changed one.
  if (displayed_ != path_) ClearRows();
  // Set after ClearRows, which empties displayed_.
  displayed_ = path_;
  if (!ListsSame(content, filter)) Merge(content, filter, provider);
  // Selects the first row only when nothing is selected, so a refresh leaves the user's selection
  // alone. Merge has sorted by now, so this is the first row as shown.
  if (!GetRows().empty() && !HasSelectedRows()) SelectRow(GetRows().front().get());
  UpdateProviderPopup();
  StopReadingIndicator();
  KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserListContentChanged(), false);
}

// Returns null for an item the filters hide. The pointer may lead into `joined`, which callers
// reuse for each item, so it holds only until the next call; copy the path to keep it.
const std::string* MediaBrowserListView::ShownPath(const std::string& key, const QBF::ContentRow& row,
                                                   bool filter, std::string& joined) const {
  const std::string& path = RowPath(row, path_, key, joined);
  if ((filter && !IsShown(path)) || IsHiddenAsInProject(path)) return nullptr;
  return &path;
}

// Compares keys and paths, not the field texts. With a, b listed and a, c in the content it stops
// at c; with only a in the content the loop runs through, and the final test catches the b left
// over.
bool MediaBrowserListView::ListsSame(const QBF::ProviderContent& content, bool filter) const {
  auto listed = listed_.begin();
  std::string joined;
  for (const auto& [key, row] : content) {
    const std::string* shown = ShownPath(key, row, filter, joined);
    if (shown == nullptr) continue;
    const std::string& path = *shown;
    if (listed == listed_.end() || listed->key != key || listed->path != path) return false;
    ++listed;
  }
  return listed == listed_.end();
}

// Walks old rows and new content side by side, both in key order. With a, b, d listed and a, c, d
// in the content, a is kept, b goes when c is reached, c gets a new row and d is kept.
void MediaBrowserListView::Merge(const QBF::ProviderContent& content, bool filter,
                                 QBF::ProviderWrapper* provider) {
  std::vector<ListedRow> listed;
  listed.reserve(content.size());
  std::vector<RowP> added;
  // Rows of items gone (or listed again under another path) go.
  std::vector<RowP> gone;
  auto old = listed_.begin();
  std::string joined;
  for (const auto& [key, row] : content) {
    const std::string* shown = ShownPath(key, row, filter, joined);
    if (shown == nullptr) continue;
    const std::string& path = *shown;
    while (old != listed_.end() && old->key < key) gone.emplace_back((old++)->row);
    if (old != listed_.end() && old->key == key) {
      if (old->path == path) {
        // The entry is moved out and stepped over at once, so it is not read again before listed_
        // is replaced below.
        listed.push_back(std::move(*old++));
        continue;
      }
      // The same key under another path is a different item: the old row goes, and a new one is
      // made for it below.
      gone.emplace_back((old++)->row);
    }
    boost::intrusive_ptr<ItemRow> item(new ItemRow(path, key));
    // Only fields with a column become text; a field the content lacks leaves its cell unset.
    for (const auto& [field, column] : columnMap_) {
      auto value = row.find(field);
      if (value != row.end()) item->SetCellText(column, FieldText(value->second));
    }
    listed.push_back({key, path, item.get()});
    added.push_back(item);
    // Thumbnails are asked for new rows only. Kept rows have theirs or are still waiting for it.
    if (provider != nullptr) {
      thumbnailRequests_.push_back(
          provider->RequestThumbnail(path_, key, kThumbnailWidth, kThumbnailHeight, station_));
      thumbnailsAwaited_.insert(key);
    }
  }
  // Old rows whose keys come after the last one shown were not reached in the loop and go as well.
  for (; old != listed_.end(); ++old) gone.emplace_back(old->row);
  listed_ = std::move(listed);
  RemoveRows(gone);
  AddRows(added);
  // Kept rows stay in their order: only new rows need sorting in.
  if (!added.empty()) SortTree();
}

// Selected folders are included along with files; rows without a path are left out.
std::vector<std::string> MediaBrowserListView::GetSelectedFiles() const {
  std::vector<std::string> files;
  for (const RowP& row : GetSelectedRows()) {
    std::string path = RowPathOf(*row);
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

}  // namespace MediaBrowser
