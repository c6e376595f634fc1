/*
 * Shows the project's clips as rows of a multi-column tree beneath a toolbar and search strip, and
 * keeps the rows, the columns and the app in step. Each row wraps one clip; columns_ is held in
 * display order, while the header names columns by id. A selection travels from the tree through
 * OnRowsSelectionChanged, SetCurrentRow and ScheduleApplyCurrentRow to ApplyCurrentRow, which
 * tells the app, often after a short timer. Changes to clips come back through ClipChanged and
 * RefreshRow. The layout, tree or header may be absent, so most methods test for them first.
 */
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"

#include <QImage>
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/ProjectPanel/SelectCellView.h"
#include "Source/UI/SearchFilter/SearchFilter_View.h"
#include "Source/UI/ShortcutText.h"
#include "Source/UI/Utility.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "picture/Bitmap.h"
#include "yulcore/CheckedCast.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

using yului::controls::UI_MultiColumnTreeRow;

namespace {

qd::property::QDAtom Atom(const char* key) { return QDGetAtom(key, true); }

// The wait before a newly current row is reported to the app. Another change within it replaces
// the timer, so moving quickly through the list reports only the row where it stops.
constexpr float kCurrentRowDelay = 0.25f;

// Ties a node id in the layout to its picture, tooltip and command. The picture is only a base
// name; ToolbarPictureName adds the state and icon suffixes.
struct ToolbarButton {
  const char* id;
  const char* picture;
  const char* tooltip;
  std::uint32_t command;
};
constexpr ToolbarButton kTimestamp{"ID_BUTTON_TIMESTAMP", "P_AddTimestamp_16x12",
                                   "$$$/ClipList/Timespamp=Create timestamped placeholder",
                                   command::kProjectTimestampPlaceholder};
constexpr ToolbarButton kNewShot{"ID_BUTTON_NEWSHOT", "P_NewShot_16x12",
                                 "$$$/ClipList/NewShot=Add shot placeholder",
                                 command::kProjectNewShotPlaceholder};
constexpr ToolbarButton kNewTake{"ID_BUTTON_NEWTAKE", "P_NewTake_16x12",
                                 "$$$/ClipList/NewTake=Add take placeholder",
                                 command::kProjectNewTakePlaceholder};
constexpr const char* kRecordTakesTooltip =
    "$$$/ClipList/CreateTakes=Create takes of the selected shot when recording or timestamping";
constexpr std::uint32_t kRecordTakesCommand = command::kProjectRecordTakes;

// A ThumbnailSize an edited preferences file set outside the four sizes
// reads as the default.
std::int32_t ValidSize(std::int32_t size) { return size >= 0 && size <= 3 ? size : 1; }

// Does nothing without an App, so the constructor and destructor may call it at any time in the
// program's life.
void LogUsage(const char* category, const char* action, const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent(category, action, label, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------- rows

ClipListItem::ClipListItem(CClipInfoPtr clip) : clip_(std::move(clip)) {
  // A cached answer: drawing reads it to choose italics, and RefreshRow has to renew it when the
  // clip changes.
  if (clip_) canPlay_ = clip_->CanPlay(false);
}

// Checks the clip's stored picture, wraps its pixels and keeps a converted copy. On false the
// row's earlier thumbnail and picture are untouched; RefreshRowThumbnail is what drops the picture
// then.
bool ClipListItem::SetThumbnailFromClip() {
  if (!clip_ || !clip_->HasThumbnail()) return false;
  qd::bitmap::bitmap_t bitmap;
  clip_->GetThumbnail(bitmap);
  if (bitmap.width == 0 || bitmap.height == 0 || !bitmap.HasPixels()) return false;
  // The division and the unsigned comparison below need a positive stride; a negative one would
  // turn into a huge unsigned number and pass as long enough.
  if (bitmap.rowBytes[0] <= 0) return false;
  // A stored thumbnail may carry its stride alone.
  const std::uint32_t depth = bitmap.bytesPerPixel != 0
                                  ? bitmap.bytesPerPixel
                                  : static_cast<std::uint32_t>(bitmap.rowBytes[0]) / bitmap.width;
  // Only 4 and 3 bytes per pixel are handled. With a stride alone, a picture 80 wide with 244
  // bytes a row gives 244 / 80 = 3, the 4 bytes of padding falling away in the integer division.
  // Any other depth leaves the format invalid and is refused.
  QImage::Format format = QImage::Format_Invalid;
  if (depth == 4) format = QImage::Format_RGB32;
  if (depth == 3) format = QImage::Format_BGR888;
  // Rows shorter than their pixels would be read past the picture's end.
  if (format == QImage::Format_Invalid ||
      static_cast<std::uint64_t>(bitmap.rowBytes[0]) < bitmap.width * depth)
    return false;
  // This QImage only borrows the pixels of the local bitmap. The conversion below gives thumbnail_
  // pixels of its own, without which it would point at memory that goes when the method returns.
  QImage image(bitmap.planes[0], static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
               bitmap.rowBytes[0], format);
  // Bottom-up pictures store their last line first, so they are flipped vertically and not
  // sideways.
  if ((bitmap.flags & qd::bitmap::bitmap_t::kBottomUp) != 0) image = image.mirrored(false, true);
  thumbnail_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Zeros mean the box size remembered from an earlier call. If none was given yet, no picture is
  // made now, and the next call with a size makes it.
  MakeThumbnailPicture(0, 0);
  return true;
}

// Remembers a positive box size even when there is no thumbnail yet, so one loaded later can be
// scaled to it. Scaling always starts from thumbnail_ and not from the last picture, so repeated
// size changes lose no detail. The aspect ratio is kept: 160 x 90 in an 80 x 80 box becomes 80 x
// 45.
void ClipListItem::MakeThumbnailPicture(int width, int height) {
  if (width > 0 && height > 0) {
    boxWidth_ = width;
    boxHeight_ = height;
  }
  if (thumbnail_.isNull() || boxWidth_ <= 0 || boxHeight_ <= 0) return;
  picture_ = std::make_shared<yului::drawbot::ImageInterface>(
      thumbnail_.scaled(boxWidth_, boxHeight_, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  UI_Invalidate();
}

// ---------------------------------------------------------------- the panel

ClipList_TabPanel::ClipList_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                     yulworkspace::workspace::Frame* frame)
    : TabPanel(workspace, frame, true, kTabType, Localize(kTitle), {}, true),
      clipListGroup_(appProps::CAppProps::Get()->clipList.Get()),
      applicationGroup_(appProps::CAppProps::Get()->application.Get()),
      thumbnailSize_(Atom("ThumbnailSize"), 1, clipListGroup_),
      recordingMode_(Atom("RecordingMode"), appProps::DefaultUInt32("RecordingMode"), applicationGroup_),
      revisionRights_(Atom("RevisionRights"), appProps::DefaultUInt32("RevisionRights"), applicationGroup_) {
  // Written back only when it differs, so a valid preference is not touched. A stored 7, for
  // example, becomes 1.
  if (thumbnailSize_.Get() != ValidSize(thumbnailSize_.Get()))
    thumbnailSize_ = ValidSize(thumbnailSize_.Get());
  // Made equal to the current size so that the first ApplyThumbnailSize finds a width difference
  // of 0 and leaves the first column as wide as it was.
  previousThumbnailSize_ = GetThumbnailSize();
  // Comes before the columns are applied, because ApplyColumns hands its search scopes to the
  // strip that this call creates.
  BuildLayout();

  tree_ = new yului::controls::UI_MultiColumnTree;
  tree_->SetRowHeight(18.0f);
  header_ = new yului::controls::UI_MultiColumnTreeHeaderRow;
  tree_->SetHeaderRow(header_);
  // Sorting and applying columns both give up on an empty list, so the panel keeps at least one
  // column.
  if (columns_.empty()) columns_.push_back(classcolumn::DefaultColumn());
  ApplyColumns();
  // Replaces the row height set above with one that fits the chosen thumbnail size.
  ApplyThumbnailSize();
  tree_->UI_Show(true);
  ChildPushBack(tree_);

  tree_->SetColumnMovedFunction([this](std::uint32_t from, std::uint32_t to) { OnColumnMoved(from, to); });
  tree_->SetCellDrawFunction([this](yului::drawbot::DrawContext& context, UI_MultiColumnTreeRow& row,
                                    std::uint32_t columnId, const yului::ui::RectF& cell) {
    // The tree names columns by their header id; the panel's column list
    // goes by display index.
    ClipListItem* item = RowOf(row);
    const int index = header_ ? header_->GetIndexOfColumn(columnId) : -1;
    return item != nullptr && index >= 0 &&
           DrawCellOfRow(context, *item, static_cast<std::uint32_t>(index), cell);
  });
  tree_->SetSelectionChangedFunction([this] { OnRowsSelectionChanged(); });
  // Keys exist only while SortTree runs, and only when it sorts by text; at other times this gives
  // an empty string.
  tree_->SetSortTextFunction([this](const UI_MultiColumnTreeRow& row, std::uint32_t) {
    auto it = sortKeys_.find(&row);
    return it != sortKeys_.end() ? it->second : std::u16string();
  });

  // The tree may pass no row at all, which goes on as null; the click handlers below do the same.
  tree_->SetContextMenuFunction([this](UI_MultiColumnTreeRow* row, yului::ui::PointF point) {
    OnRowContextMenu(row != nullptr ? RowOf(*row) : nullptr, point);
  });
  tree_->SetDoubleClickFunction(
      [this](UI_MultiColumnTreeRow& row, std::uint32_t) { OnRowDoubleClick(RowOf(row)); });
  tree_->SetClickDownFunction([this](UI_MultiColumnTreeRow* row, yului::ui::Modifiers, int) {
    OnRowClickDown(row != nullptr ? RowOf(*row) : nullptr);
  });
  tree_->SetClickUpFunction([this](UI_MultiColumnTreeRow* row, yului::ui::Modifiers, int) {
    OnRowClickUp(row != nullptr ? RowOf(*row) : nullptr);
  });
  tree_->SetCellSelectionFunction([this](int previous) { OnCellSelectionChanged(previous); });
  tree_->SetRowVisibilityFunction([this](UI_MultiColumnTreeRow& row, bool inView) {
    if (ClipListItem* item = RowOf(row)) OnRowVisibilityChanged(*item, inView);
  });
  tree_->GetScrollView()->NotifyWhenScrollChanges([this](int change) { OnScrollChanged(change); });
  tree_->SetDropSupportFunction(
      [this](int action, yului::controls::UI_MultiColumnTree::DropSupportData* support) {
        return OnDropSupport(action, support);
      });

  SetUpToolbar();

  // Registration waits until the tree and toolbar exist, so a notice from the app meets a complete
  // panel. Each call here is undone in the destructor; one added here needs its counterpart there.
  if (App* app = App::Get()) {
    app->SetClipListPanel(this);
    app->AddAttachment(this);
    app->AddRecordingUIListener(this);
    app->AddClipUIListener(this);
    app->AddKeyboardShortcutsUIListener(this);
    app->AddTimecodeUIListener(this);
  }
  SortTree();
  Redraw();
  SetToolbarEnablement();
  SetToolbarTooltips();
  LogUsage("Project Panel", "Misc", "Project Panel Opened");
}

// Takes the panel apart in order: timers, tree callbacks, held rows and clips, registrations with
// the app, and the rows last.
ClipList_TabPanel::~ClipList_TabPanel() {
  if (currentRowTimer_ != 0) UI_RemoveTimer(currentRowTimer_);
  currentRowTimer_ = 0;
  CancelSlowClick();
  if (focusTimer_ != 0) UI_RemoveTimer(focusTimer_);
  focusTimer_ = 0;
  if (tree_) {
    // These callbacks capture the panel. They are cleared before RemoveAllRows at the end, which
    // could otherwise report selection or visibility changes to a panel already partly taken down.
    tree_->SetSelectionChangedFunction({});
    tree_->SetCellSelectionFunction({});
    tree_->SetRowVisibilityFunction({});
    tree_->GetScrollView()->NotifyWhenScrollChanges({});
  }
  current_.reset();
  previous_.reset();
  copiedClip_.reset();
  moveClip_.reset();
  if (App* app = App::Get()) {
    app->RemoveAttachment(this);
    app->RemoveRecordingUIListener(this);
    app->RemoveClipUIListener(this);
    app->RemoveKeyboardShortcutsUIListener(this);
    app->RemoveTimecodeUIListener(this);
    // Another panel may have registered itself since, and its entry must not be wiped.
    if (app->GetClipListPanel() == this) app->SetClipListPanel(nullptr);
  }
  LogUsage("Project Panel", "Misc", "Project Closed");
  recordingRow_.reset();
  if (tree_) tree_->RemoveAllRows();
}

// Each early return leaves root_ null, and the rest of the panel accepts that: there is no toolbar
// or search strip, and UI_SizeChanged gives the tree the whole area.
void ClipList_TabPanel::BuildLayout() {
  yului::utility::ResourceManager* resources = GetAppResourceManager();
  if (resources == nullptr) return;
  std::vector<std::uint8_t> layout;
  if (!resources->LoadResource("ShotListPanel", "xml", layout)) return;
  yului::ui::UI_NodeMap nodes;
  yului::ui::UI_NodeBuilder builder(layout, "ShotListPanel");
  // The search band is a view of its own, the metadata search strip.
  root_ = builder.Build(UI_GetDrawSupplier(), &nodes,
                        [resources, this](const std::u16string& className) -> yului::ui::UI_NodeP {
                          if (className == u"SearchFilterViewDCC")
                            return new SearchFilter_View(resources, UI_GetDrawSupplier());
                          return nullptr;
                        });
  if (!root_) return;
  search_ = root_->UI_ChildGetFromID("ID_LAYOUTVIEW_SEARCHFILTER");
  if (auto* band = dynamic_cast<SearchFilter_View*>(search_.get())) band->InitControls();
  if (search_) search_->UI_Show(true);
  ChildPushBack(root_);
  root_->UI_Show(true);
}

// Finds the toolbar's controls in the built layout and connects them. A control the layout lacks
// stays null, and the methods that use it later test for that.
void ClipList_TabPanel::SetUpToolbar() {
  if (!root_) return;
  toolbar_ = root_->UI_ChildGetFromID("ID_LAYOUTVIEW_TOOLBAR");
  if (!toolbar_) return;
  const auto supply = [this](yului::controls::UI_PictureSupplyMessage& m) { OnToolbarPicture(m); };
  const auto button = [&](const ToolbarButton& spec, bool enabled,
                          void (App::*)() =
                              nullptr) -> boost::intrusive_ptr<yului::controls::UI_PictureButton> {
    auto found =
        boost::dynamic_pointer_cast<yului::controls::UI_PictureButton>(toolbar_->UI_ChildGetFromID(spec.id));
    if (!found) return nullptr;
    found->SetImageSupplyFunction(supply);
    found->SetShowBorder(true);
    found->SetDisabled(!enabled);
    // Copied so that the handler, which lives on after this helper returns, captures a plain value
    // and not the parameter.
    const std::uint32_t command = spec.command;
    found->NotifyWhenChanged([this, command](const yului::controls::UI_ControlChangedMessage&) {
      // The timestamp button calls the app directly; the other buttons go through OnCommand with
      // their command id.
      if (command == kTimestamp.command) {
        if (App* app = App::Get()) app->TimestampPlaceholders();
      } else {
        OnCommand(static_cast<std::int32_t>(command));
      }
    });
    return found;
  };
  // These states last only until the constructor calls SetToolbarEnablement, which sets the
  // timestamp and take buttons from the selection. The shot button stays enabled, as it needs no
  // selected row.
  timestamp_ = button(kTimestamp, false);
  newShot_ = button(kNewShot, true);
  newTake_ = button(kNewTake, true);
  recordTakes_ = boost::dynamic_pointer_cast<yului::controls::UI_Checkbox>(
      toolbar_->UI_ChildGetFromID("ID_CHECKBOX_RECORDTAKES"));
  if (recordTakes_) {
    recordTakes_->SetDisabled(false);
    // Any stored mode other than 1 shows as unchecked. The value is set before the change handler
    // is attached, so this first setting does not count as a choice by the user.
    recordTakes_->SetValue(recordingMode_.Get() == 1 ? 1 : 0);
    recordTakes_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage&) { OnRecordTakesChanged(); });
  }
}

// Builds the resource name from the base, the state and the icon type. Flags 0x2 with a non-zero
// icon type turn P_NewTake_16x12 into P_NewTake_16x12_R_D; flags 0x3 give _N, since a blocked
// state wins over a pressed one.
std::string ClipList_TabPanel::ToolbarPictureName(const char* base, std::uint32_t stateFlags, int iconType) {
  std::string name = base;
  const bool pressed = (stateFlags & 0x2u) != 0 || (stateFlags & 0x8u) != 0;
  const bool blocked = (stateFlags & 0x1u) != 0 || (stateFlags & 0x4u) != 0;
  name += pressed && !blocked ? "_R" : "_N";
  if (iconType != 0) name += "_D";
  return name;
}

// The sending button is recognised by comparing it with the stored pointers. A request that
// arrives while SetUpToolbar is still connecting a button, before its pointer is stored, matches
// none and is left alone.
void ClipList_TabPanel::OnToolbarPicture(yului::controls::UI_PictureSupplyMessage& message) {
  const char* base = nullptr;
  if (message.GetNode() == timestamp_) base = kTimestamp.picture;
  if (message.GetNode() == newShot_) base = kNewShot.picture;
  if (message.GetNode() == newTake_) base = kNewTake.picture;
  if (base == nullptr) return;
  yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = GetAppResourceManager();
  if (cache != nullptr && resources != nullptr)
    message.SetImage(
        cache->GetImage(resources, UI_GetDrawSupplier(),
                        ToolbarPictureName(base, message.GetStateFlags(), yului::ui::GetIconType())));
}

void ClipList_TabPanel::OnRecordTakesChanged() {
  if (!recordTakes_) return;
  if (recordTakes_->GetValue() != 0) {
    // Goes to the application's preference group and not to the panel's saved state, so the mode
    // is not tied to one panel.
    recordingMode_ = 1u;
    LogUsage("Project", "Recording Mode", "Take-Recording Mode");
  } else {
    recordingMode_ = 0u;
    LogUsage("Project", "Recording Mode", "Shot-Recording Mode");
  }
}

// A take is added to one shot, so exactly one selected row is required, while timestamping accepts
// one or more. Relies on selectedCount_ being brought up to date first.
void ClipList_TabPanel::SetToolbarEnablement() {
  if (newTake_) newTake_->SetDisabled(selectedCount_ != 1);
  if (timestamp_) timestamp_->SetDisabled(selectedCount_ <= 0);
}

void ClipList_TabPanel::SetToolbarTooltips() {
  // The shortcut becomes part of the tooltip text, so the tooltips have to be set again after a
  // shortcut changes.
  const auto tip = [](yului::ui::UI_Node* node, const char* key, std::uint32_t command) {
    if (node != nullptr) node->UI_SetToolTip(Localize(key) + GetCommandShortcutText(command), 400);
  };
  tip(timestamp_.get(), kTimestamp.tooltip, kTimestamp.command);
  tip(newShot_.get(), kNewShot.tooltip, kNewShot.command);
  tip(newTake_.get(), kNewTake.tooltip, kNewTake.command);
  tip(recordTakes_.get(), kRecordTakesTooltip, kRecordTakesCommand);
}

// ---------------------------------------------------------------- rows and selection

ClipListItem* ClipList_TabPanel::RowOf(const UI_MultiColumnTreeRow& row) const {
  // Gives null for a row of another class. The const_cast lets callbacks that receive const rows
  // share this one lookup.
  return const_cast<ClipListItem*>(dynamic_cast<const ClipListItem*>(&row));
}

// Returns a fresh list of owning pointers, so a caller may remove rows or end edits while looping
// over it, as RemoveClipRow does.
std::vector<ClipList_TabPanel::RowP> ClipList_TabPanel::AllRows() const {
  std::vector<RowP> rows;
  if (!tree_) return rows;
  for (const auto& row : tree_->GetOpenedRows())
    if (ClipListItem* item = RowOf(*row)) rows.emplace_back(item);
  return rows;
}

// Counts among the opened rows, just as FindClipRow does, so an index from one can be given to the
// other.
ClipListItem* ClipList_TabPanel::RowAt(std::int32_t index) const {
  if (!tree_ || index < 0) return nullptr;
  const auto rows = tree_->GetOpenedRows();
  return static_cast<std::size_t>(index) < rows.size() ? RowOf(*rows[index]) : nullptr;
}

// Adds a row for the clip and returns its index, or -1 without a tree or clip or when the tree
// refuses the row. While immediateLayout_ is off, the tree's own index is returned at once and
// layout waits for LayoutAfterInsertRow; otherwise the row is looked up again after a redraw.
std::int32_t ClipList_TabPanel::InsertRow(const CClipInfoPtr& clip, std::int32_t position) {
  if (!tree_ || !clip) return -1;
  RowP row(new ClipListItem(clip));
  // The status is stored with its icon, because later refreshes compare against it to decide
  // whether a new icon is needed.
  row->SetStatusIcon(StatusIcon(clip->GetStatus()), clip->GetStatus());
  const auto& box = kThumbnailSizes[GetThumbnailSize()];
  if (row->CanPlay() || clip->HasThumbnail()) {
    // Gives the row its box size first; loading the thumbnail then scales to that remembered size.
    row->MakeThumbnailPicture(box[0], box[1]);
    RefreshRowThumbnail(*row);
  }
  // The new row goes after the row at `position` (first for -1).
  UI_MultiColumnTreeRow* before = nullptr;
  // With three rows, position 0 gives at = 1 and the new row goes before the second. Position 2
  // gives at = 3, past the end, so before stays null and the row goes last.
  if (position >= -1) {
    const auto& rows = tree_->GetRows();
    const std::size_t at = static_cast<std::size_t>(position + 1);
    if (at < rows.size()) before = rows[at].get();
  }
  const std::int32_t index = tree_->InsertRow(row, before, !immediateLayout_);
  if (index < 0) return -1;
  if (!immediateLayout_) return index;
  Redraw();
  return FindClipRow(clip);
}

// A failed load drops the old picture, and DrawCellOfRow then falls back to the status icon.
void ClipList_TabPanel::RefreshRowThumbnail(ClipListItem& row) {
  if (!row.SetThumbnailFromClip()) row.DropThumbnailPicture();
}

void ClipList_TabPanel::RemoveClipRow(const CClipInfoPtr& clip) {
  if (!tree_ || !clip) return;
  for (const RowP& row : AllRows())
    if (row->GetClip() == clip) {
      // The panel's own references go before the row does, so a selection notice caused by the
      // removal does not find it as the current row. They would also keep the removed row alive.
      if (current_ == row) current_.reset();
      if (previous_ == row) previous_.reset();
      if (recordingRow_ == row) recordingRow_.reset();
      tree_->RemoveRow(row.get());
      break;
    }
  Redraw();
}

std::int32_t ClipList_TabPanel::FindClipRow(const CClipInfoPtr& clip) {
  if (!tree_ || !clip) return -1;
  const auto rows = tree_->GetOpenedRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (ClipListItem* item = RowOf(*rows[i]); item != nullptr && item->GetClip() == clip)
      return static_cast<std::int32_t>(i);
  return -1;
}

CClipInfoPtr ClipList_TabPanel::ClipAt(std::int32_t index) {
  ClipListItem* row = RowAt(index);
  return row != nullptr ? row->GetClip() : CClipInfoPtr();
}

std::int32_t ClipList_TabPanel::CountRows(bool visibleOnly) {
  return tree_ ? static_cast<std::int32_t>(tree_->CountRows(visibleOnly)) : 0;
}

// Clips without a row are passed over, and without exclusive the rows outside the list keep their
// selection.
void ClipList_TabPanel::SelectClipRows(const std::vector<CClipInfoPtr>& clips, bool exclusive) {
  if (!tree_) return;
  // Rows that stay selected are left alone: an edit open in one of them
  // goes on.
  for (const RowP& row : AllRows()) {
    if (std::find(clips.begin(), clips.end(), row->GetClip()) != clips.end())
      tree_->SelectRow(row.get(), true);
    else if (exclusive && row->IsSelected())
      tree_->DeselectRow(row.get());
  }
}

void ClipList_TabPanel::SelectRowAt(std::int32_t index, bool exclusive) {
  ClipListItem* row = RowAt(index);
  if (row == nullptr) return;
  // The second argument means adding to the selection, hence the inversion. RowAt returned a row,
  // which already proves that the tree exists.
  tree_->SelectRow(row, !exclusive);
  tree_->ScrollToRow(row);
}

void ClipList_TabPanel::DeselectAll() {
  if (tree_) tree_->DeselectAll();
  current_.reset();
  previous_.reset();
}

std::vector<CClipInfoPtr> ClipList_TabPanel::GetSelectedClips() {
  std::vector<CClipInfoPtr> clips;
  if (!tree_) return clips;
  for (const auto& row : tree_->GetSelectedRows())
    if (ClipListItem* item = RowOf(*row)) clips.push_back(item->GetClip());
  return clips;
}

// Lets go of held rows and clips before the tree empties. The count is set by hand, so the toolbar
// is right whether or not the tree reports the change.
void ClipList_TabPanel::ClearRows() {
  CancelSlowClick();
  copiedClip_.reset();
  moveClip_.reset();
  current_.reset();
  previous_.reset();
  recordingRow_.reset();
  if (tree_) tree_->RemoveAllRows();
  selectedCount_ = 0;
  SetToolbarEnablement();
}

void ClipList_TabPanel::SelectShotNameCell(const CClipInfoPtr& clip) {
  const std::int32_t index = FindClipRow(clip);
  if (index < 0 || !tree_) return;
  SelectRowAt(index, true);
  // Searched by property name because the user can move columns. Without a shotName column the row
  // is still selected, but no edit opens.
  int shotName = -1;
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].path.entryName == "shotName") shotName = static_cast<int>(c);
  if (shotName < 0) return;
  // Selecting the cell opens the edit of the new row's shot name.
  if (tree_->GetSelectedCell() == shotName) {
    // With this cell already selected there is no cell change to open the edit, so it is opened
    // directly.
    SetCurrentRow(RowAt(index));
    BeginInPlaceEdit(current_.get());
  } else {
    tree_->SelectCell(shotName);
  }
}

// Ends a run of inserts made with immediateLayout_ off: the rows are laid out once for all of
// them, and later inserts lay out at once again.
void ClipList_TabPanel::LayoutAfterInsertRow() {
  if (!tree_) return;
  tree_->LayoutRows();
  immediateLayout_ = true;
  Redraw();
}

void ClipList_TabPanel::OnRowsSelectionChanged() {
  if (!tree_) return;
  const auto selected = tree_->GetSelectedRows();
  // Updated before anything else because ScheduleApplyCurrentRow and ApplyCurrentRow, reached from
  // here, decide by this count.
  selectedCount_ = static_cast<std::int32_t>(selected.size());
  // The edit ends with its row's selection, or when other rows join it.
  if (ClipListItem* editing = EditingRow();
      editing != nullptr && (!editing->IsSelected() || selected.size() != 1))
    EndInPlaceEdit(editing);
  if (!selected.empty()) {
    // With A current and both A and B selected, the loop skips A and leaves B. With A alone it
    // finds nothing better, and SetCurrentRow sees the same row again.
    ClipListItem* candidate = RowOf(*selected.front());
    // The row the latest click added wins over the rows selected before.
    if (current_)
      for (const auto& row : selected)
        if (row.get() != current_.get()) candidate = RowOf(*row);
    // A click's row becomes current when the click is known to be no
    // double click.
    if (!slowClickPending_) SetCurrentRow(candidate);
  } else {
    ResetWhenNothingSelected();
  }
  SetToolbarEnablement();
}

// A selected row that is new becomes current, and the old one moves to previous_. The row that is
// already current goes into editing instead. If the given row is not selected, the first selected
// row takes its place.
void ClipList_TabPanel::SetCurrentRow(ClipListItem* row) {
  if (row == nullptr || !tree_) return;
  if (tree_->GetSelectedRows().empty()) {
    ResetWhenNothingSelected();
    return;
  }
  if (row->IsSelected()) {
    if (current_.get() == row) {
      // The same row normally needs no new report. For several rows, however, ApplyCurrentRow
      // gives the app an empty clip, so the row's own clip has to be reported again.
      if (severalSelected_) ScheduleApplyCurrentRow(row);
      BeginInPlaceEdit(row);
      return;
    }
    previous_ = current_;
    current_ = row;
    ScheduleApplyCurrentRow(row);
    return;
  }
  // The list cannot be empty here, since that case returned above.
  current_ = RowOf(*tree_->GetSelectedRows().front());
  ScheduleApplyCurrentRow(current_.get());
}

void ClipList_TabPanel::ScheduleApplyCurrentRow(ClipListItem* row) {
  // Any pending timer goes first, also when the row is applied at once, so an older wait cannot
  // fire afterwards and report a second time.
  if (currentRowTimer_ != 0) UI_RemoveTimer(currentRowTimer_);
  currentRowTimer_ = 0;
  // A cell click, a pending slow click, several selected rows or a clip being recorded skip the
  // wait; a plain change to one row is delayed.
  if (SelectCellView::CellClicked() || slowClickPending_ || selectedCount_ > 1 ||
      (row != nullptr && row->GetClip() && row->GetClip()->IsRecording())) {
    ApplyCurrentRow();
    return;
  }
  currentRowTimer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(kCurrentRowDelay, currentRowTimer_);
}

void ClipList_TabPanel::ApplyCurrentRow() {
  App* app = App::Get();
  // Tested again here because the row may have been deselected or removed while the timer ran.
  if (!current_ || !current_->IsSelected() || app == nullptr) return;
  if (selectedCount_ == 1) {
    app->OnClipSelectionChanged(current_->GetClip(), true);
    // Seeks only while the player is the active source, so choosing a row does not disturb any
    // other source.
    if (app->GetClipMediaAccess().IsPlayerSourceActive()) app->SeekToClipPosition(current_->GetClip());
  } else {
    app->OnClipSelectionChanged(CClipInfoPtr(), true);
  }
}

void ClipList_TabPanel::ResetWhenNothingSelected() {
  current_.reset();
  previous_.reset();
  selectedCount_ = 0;
  if (App* app = App::Get()) app->ClearClipSelection();
}

void ClipList_TabPanel::UI_DoTimerNotify(std::uint32_t id) {
  // Id 0 stands for no timer, so the test for it keeps a cleared member from matching.
  if (id != 0 && id == slowClickTimer_) {
    OnSlowClickTimer();
    return;
  }
  if (id != 0 && id == focusTimer_) {
    OnFocusTimer();
    return;
  }
  if (id != 0 && id == currentRowTimer_) {
    // The timer is removed and its id cleared before applying, so it acts once. If the app's
    // reaction schedules another row, that new timer id is not overwritten.
    UI_RemoveTimer(currentRowTimer_);
    currentRowTimer_ = 0;
    ApplyCurrentRow();
  }
}

void ClipList_TabPanel::RecordingStarted(App*, std::uint32_t) {
  // Remembered separately because the selection can move on during a recording. It is null when no
  // row is current.
  recordingRow_ = current_;
  if (recordingRow_ && recordingRow_->GetClip())
    recordingRow_->SetStatusIcon(StatusIcon(recordingRow_->GetClip()->GetStatus()),
                                 recordingRow_->GetClip()->GetStatus());
}

void ClipList_TabPanel::ClipChanged(App* app, CClipInfoPtr clip) {
  // A counter and not a flag, so suspensions may nest. While it is raised notices are dropped and
  // not queued, and whoever raised it has to redraw.
  if (updateSuspension_ != 0 || !clip || !tree_) return;
  const std::uint32_t status = clip->GetStatus();
  const bool canPlay = clip->CanPlay(false);
  for (const RowP& row : AllRows()) {
    if (row->GetClip() != clip) continue;
    // Has to come before RefreshRow, which stores the new status and would make this comparison
    // always equal. Hidden rows and clips that can already play ask for nothing.
    if (status != row->GetLastStatus() && !canPlay && row->UI_IsVisible() && app != nullptr)
      app->RequestClipMediaInfo(clip, false);
    RefreshRow(*row);
  }
  // A double-clicked clip that could not play yet plays once it can.
  if (playWhenChanged_ && current_ && current_->GetClip() == clip && app != nullptr && canPlay) {
    // Cleared before playing, so a change notice caused by the playback itself does not start the
    // clip again.
    playWhenChanged_ = false;
    app->PlayClip(clip, false, false);
  }
  if (immediateLayout_) Redraw();
}

void ClipList_TabPanel::RefreshRow(ClipListItem& row) {
  if (!row.GetClip()) return;
  const std::uint32_t status = row.GetClip()->GetStatus();
  row.SetCanPlay(row.GetClip()->CanPlay(false));
  // The same two values decide in DrawCellOfRow whether the thumbnail is shown; the two tests have
  // to stay alike.
  const bool online = status == 3 || status == 4;
  // A picture already there is kept, so frequent change notices do not load and scale it again.
  if (online && !row.GetThumbnailPicture()) RefreshRowThumbnail(row);
  if (!online && row.GetThumbnailPicture()) row.DropThumbnailPicture();
  if (status != row.GetLastStatus()) row.SetStatusIcon(StatusIcon(status), status);
  RefreshRowEditors(row);
}

void ClipList_TabPanel::RefreshRows() {
  for (const RowP& row : AllRows()) RefreshRow(*row);
  Redraw();
}

// Appends to lines without clearing it: first the captions, then one line per row in the tree's
// order. Without a tree or header nothing is added.
void ClipList_TabPanel::BuildExportTable(std::vector<std::vector<std::u16string>>& lines, bool selectedOnly) {
  if (!tree_ || !header_) return;
  std::vector<std::u16string> captions;
  std::int32_t good = -1;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    captions.push_back(columns_[i].caption);
    // Remembers where the good column stands, as its False is exported as an empty cell while
    // other columns keep their text. The starting value -1 matches no column.
    if (columns_[i].path.entryName == "good") good = static_cast<std::int32_t>(i);
  }
  lines.push_back(std::move(captions));
  std::vector<RowP> rows;
  if (selectedOnly) {
    for (const auto& row : tree_->GetSelectedRows())
      if (ClipListItem* item = RowOf(*row)) rows.emplace_back(item);
  } else {
    rows = AllRows();
  }
  for (const RowP& row : rows) {
    std::vector<std::u16string> line;
    for (std::size_t i = 0; i < header_->GetCountOfColumns(); ++i) {
      std::u16string text = GetCellText(*row, static_cast<std::uint32_t>(i));
      if (static_cast<std::int32_t>(i) == good && text == u"False") text.clear();
      line.push_back(std::move(text));
    }
    lines.push_back(std::move(line));
  }
}

void ClipList_TabPanel::EnableSearchFilter() {
  if (auto* band = dynamic_cast<SearchFilter_View*>(search_.get())) band->EnableControls();
}

void ClipList_TabPanel::DisableSearchFilter() {
  if (auto* band = dynamic_cast<SearchFilter_View*>(search_.get())) band->DisableControls();
}

// ---------------------------------------------------------------- columns

void ClipList_TabPanel::SetColumns(classcolumn::ColumnList columns) {
  // An empty list is ignored, so the columns in place stay.
  if (columns.empty()) return;
  columns_ = std::move(columns);
  ApplyColumns();
}

void ClipList_TabPanel::ApplyColumns() {
  if (!header_ || columns_.empty()) return;
  // The cells' editors belong to the columns that go.
  for (const RowP& row : AllRows()) {
    if (row->IsEditing()) EndInPlaceEdit(row.get());
    DropRowEditors(*row);
  }
  rebuildingHeader_ = true;
  while (header_->GetCountOfColumns() > 0) header_->RemoveColumn(header_->GetColumnAt(0));
  rebuildingHeader_ = false;
  bool sortFound = false;
  for (classcolumn::ColumnInfo& column : columns_) {
    // Asks for the column's own id first. A result of 0 is taken as a refusal, and the second call
    // leaves the choice to the header. The id actually given is stored back, because widths and
    // sorting go by it.
    std::uint32_t id = header_->AppendColumn(column.caption, column.id);
    if (id == 0) id = header_->AppendColumn(column.caption, 0);
    column.id = id;
    header_->SetColumnWidth(id, column.width);
    sortFound |= id == sort_.column;
  }
  // When the old sort column is no longer among the columns, the first one takes over, so SortTree
  // still finds a valid index.
  if (!sortFound) sort_.column = columns_.front().id;
  header_->SetSortColumn(sort_.column);
  header_->SetSortDirection(sort_.ascending);
  // The search band offers the displayed columns as its scopes.
  if (auto* band = dynamic_cast<SearchFilter_View*>(search_.get())) {
    std::vector<SearchFilterColumn> scopes;
    for (const classcolumn::ColumnInfo& column : columns_)
      scopes.push_back({column.caption, classcolumn::ToMetadataPath(column.path)});
    band->SetColumns(std::move(scopes));
  }
  if (tree_) {
    // The tree learns of the new header before editors are made for it. Only rows in view get
    // editors, which keeps a long list cheap.
    tree_->ColumnsChanged();
    for (const RowP& row : AllRows())
      if (tree_->IsRowInView(row.get())) CreateRowEditors(*row, false);
  }
  Redraw();
}

// The header holds the widths and sort choice while the user works, and this copies them back
// before saving. Pairing by position works only because OnColumnMoved keeps columns_ in display
// order.
void ClipList_TabPanel::SyncColumnsFromHeader() {
  if (!header_) return;
  for (std::size_t i = 0; i < header_->GetCountOfColumns() && i < columns_.size(); ++i)
    columns_[i].width = header_->GetColumnWidth(header_->GetColumnAt(i));
  sort_.column = header_->GetSortColumn();
  sort_.ascending = header_->IsSortDirectionAscending();
}

void ClipList_TabPanel::OnColumnMoved(std::uint32_t from, std::uint32_t to) {
  if (from >= columns_.size()) return;
  to = std::min<std::uint32_t>(to, static_cast<std::uint32_t>(columns_.size()));
  // A copy, because the insertion below may move the vector's storage. The target counts positions
  // before the removal: moving A in A B C D from 0 to 3 gives A B C A D, then B C A D. Moving D
  // from 3 to 1 gives A D B C D, and the old D has shifted to from + 1 = 4.
  classcolumn::ColumnInfo moved = columns_[from];
  columns_.insert(columns_.begin() + to, moved);
  columns_.erase(columns_.begin() + (to <= from ? from + 1 : from));
  Redraw();
}

std::u16string ClipList_TabPanel::GetCellText(const ClipListItem& row, std::uint32_t column) const {
  if (column >= columns_.size() || !row.GetClip()) return {};
  return classcolumn::CellText(*row.GetClip(), columns_[column].path);
}

void ClipList_TabPanel::DoSaveStateData(yulcore::proplist::PropList* state) {
  if (state == nullptr) return;
  SyncColumnsFromHeader();
  classcolumn::SaveColumns(*state, columns_, sort_);
}

void ClipList_TabPanel::DoLoadStateData(yulcore::proplist::PropList* state) {
  if (state == nullptr || !state->GetList("ColumnProps")) return;
  // Loaded into a copy, so a failed load leaves the current columns in place. The header is
  // rebuilt and the rows sorted in either case.
  classcolumn::ColumnList loaded = columns_;
  if (classcolumn::LoadColumns(*state, loaded, sort_)) columns_ = std::move(loaded);
  ApplyColumns();
  SortTree();
}

// ---------------------------------------------------------------- sorting

std::u16string ClipList_TabPanel::CellSortData(const ClipListItem& row, std::uint32_t column) const {
  if (!header_ || column >= columns_.size()) return {};
  std::u16string text = GetCellText(row, column);
  // Compared as plain text, 10 would come before 9; padding numeric columns avoids that.
  if (classcolumn::SortsAsNumber(columns_[column].kind)) text = classcolumn::PadSortNumber(std::move(text));
  return text;
}

// Chooses one kind of key, prepares it for each row, then lets the tree sort by lookup. The keys
// are read once per row here and not again at every comparison.
void ClipList_TabPanel::SortTree() {
  if (!tree_ || !header_ || columns_.empty()) return;
  const int index = header_->GetIndexOfColumn(header_->GetSortColumn());
  if (index < 0 || static_cast<std::size_t>(index) >= columns_.size()) return;
  const classcolumn::ColumnInfo& column = columns_[index];
  // One way of comparing for the whole sort: by date when every row's cell
  // reads as a date, else by text. Mixing the two row by row is no ordering
  // at all.
  const std::vector<RowP> rows = AllRows();
  sortDates_.clear();
  sortKeys_.clear();
  sortByDate_ = !rows.empty();
  for (const RowP& row : rows) {
    XMP_DateTime date{};
    if (!sortByDate_ || !row->GetClip() || !classcolumn::CellDate(*row->GetClip(), column.path, date)) {
      // One cell that is no date switches the whole sort to text. Dates gathered so far are not
      // used and are cleared at the end.
      sortByDate_ = false;
      break;
    }
    sortDates_[row.get()] = date;
  }
  if (!sortByDate_)
    for (const RowP& row : rows) sortKeys_[row.get()] = CellSortData(*row, static_cast<std::uint32_t>(index));
  const bool align = classcolumn::AlignsNumberRuns(column.path);
  tree_->SetRowOrderFunction([this, align](const UI_MultiColumnTreeRow& a, const UI_MultiColumnTreeRow& b) {
    if (sortByDate_) {
      auto da = sortDates_.find(&a), db = sortDates_.find(&b);
      if (da == sortDates_.end() || db == sortDates_.end()) return false;
      return SXMPUtils::CompareDateTime(da->second, db->second) < 0;
    }
    auto ka = sortKeys_.find(&a), kb = sortKeys_.find(&b);
    // Taken as copies because AlignNumberRuns works on the two texts together and changes them. It
    // depends on the pair, so it cannot be done ahead when the keys are made.
    std::u16string sa = ka != sortKeys_.end() ? ka->second : std::u16string();
    std::u16string sb = kb != sortKeys_.end() ? kb->second : std::u16string();
    if (align) classcolumn::AlignNumberRuns(sa, sb);
    return classcolumn::CompareNoCase(sa, sb) < 0;
  });
  tree_->SortTree();
  // The keys go by row address and must not outlast the sort, since a removed row's address could
  // later belong to another row.
  sortDates_.clear();
  sortKeys_.clear();
  Redraw();
}

void ClipList_TabPanel::Resequence() {
  std::u16string shot;
  float order = 0.0f;
  // Keeps ClipChanged from refreshing rows for every number written in the loop; one redraw
  // follows at the end.
  ++updateSuspension_;
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  // Groups the changes so that undo takes back the whole renumbering in one step.
  undo->BeginUndoGroup(Localize("$$$/FieldMonitor/FlyoutMenu/ReNumberSequence=Renumber Order Column"));
  for (const RowP& row : AllRows()) {
    const CClipInfoPtr& clip = row->GetClip();
    if (!clip) continue;
    // Neighbouring rows of one shot share a number, and each change of shot adds 10. Rows of shots
    // A, A, B, A receive 10, 10, 20, 30, so the result follows the displayed order.
    if (clip->GetShotGUID() != shot) {
      shot = clip->GetShotGUID();
      order += 10.0f;
    }
    clip->SetSequence(order);
  }
  undo->EndUndoGroup();
  --updateSuspension_;
  Redraw();
  // Passes on the number of steps taken, 30 / 10 = 3 for a last order of 30.
  if (App* app = App::Get()) app->SetClipAddCounter(static_cast<std::int32_t>(order / 10.0f));
  LogUsage("Project Panel", "Misc", "Resequence");
}

// ---------------------------------------------------------------- look

std::int32_t ClipList_TabPanel::GetThumbnailSize() const { return ValidSize(thumbnailSize_.Get()); }

void ClipList_TabPanel::SetThumbnailSize(std::int32_t size) {
  // Has to be read before the new value is stored, as ApplyThumbnailSize widens the first column
  // by the difference between the two.
  previousThumbnailSize_ = GetThumbnailSize();
  thumbnailSize_ = ValidSize(size);
  ApplyThumbnailSize();
}

void ClipList_TabPanel::ApplyThumbnailSize() {
  if (!tree_) return;
  const auto& box = kThumbnailSizes[GetThumbnailSize()];
  const auto& before = kThumbnailSizes[ValidSize(previousThumbnailSize_)];
  // The extra 4 leaves a margin: DrawCellOfRow places a picture as tall as the box 2 below the
  // row's top.
  tree_->SetRowHeight(static_cast<float>(box[1] + 4));
  if (header_ && header_->GetCountOfColumns() > 0) {
    const std::uint32_t first = header_->GetColumnAt(0);
    // Changes the width by the difference only, so a width the user set is respected. If the box
    // grows from 48 to 80, a column of 200 becomes 232.
    header_->SetColumnWidth(first, header_->GetColumnWidth(first) + static_cast<float>(box[0] - before[0]));
    if (!columns_.empty()) columns_.front().width = header_->GetColumnWidth(first);
  }
  // Brings the two sizes level, so applying the same size again adds nothing to the column.
  previousThumbnailSize_ = GetThumbnailSize();
  for (const RowP& row : AllRows()) {
    row->MakeThumbnailPicture(box[0], box[1]);
    // Status icons are separate pictures for each size, so they have to be fetched again.
    if (row->GetClip())
      row->SetStatusIcon(StatusIcon(row->GetClip()->GetStatus()), row->GetClip()->GetStatus());
  }
  Redraw();
}

// Status 7 at size 2 with icon type 0 gives P_OfflineDateSt_36x36_N. A status without a case, 3
// and 4 included, gets P_Clip_Sound, which is what such a clip shows while it has no thumbnail.
std::string ClipList_TabPanel::StatusIconName(std::uint32_t status, std::int32_t size, int iconType) {
  static constexpr const char* kSizes[] = {"_18x18", "_24x24", "_36x36", "_48x48"};
  const char* base = "P_Clip_Sound";
  switch (status) {
    case 1:
    case 5:
    case 6:
      base = "P_Offline";
      break;
    case 7:
      base = "P_OfflineDateSt";
      break;
    case 2:
      base = "P_RecordStatus";
      break;
    case 8:
      base = "P_Clip_Progress";
      break;
    default:
      break;
  }
  std::string name = std::string(base) + kSizes[ValidSize(size)] + "_N";
  if (iconType != 0) name += "_D";
  return name;
}

yului::drawbot::ImageP ClipList_TabPanel::StatusIcon(std::uint32_t status) const {
  yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = GetAppResourceManager();
  if (cache == nullptr || resources == nullptr) return nullptr;
  return cache->GetImage(resources, UI_GetDrawSupplier(),
                         StatusIconName(status, GetThumbnailSize(), yului::ui::GetIconType()));
}

bool ClipList_TabPanel::DrawCellOfRow(yului::drawbot::DrawContext& context, ClipListItem& row,
                                      std::uint32_t column, const yului::ui::RectF& cell) {
  if (!header_ || column >= columns_.size() || !row.GetClip()) return true;
  const CClipInfo& clip = *row.GetClip();
  yului::ui::RectF text = cell;
  // This goes by display position, so whichever column stands first carries the picture.
  if (column == 0) {
    const std::uint32_t status = clip.GetStatus();
    // A status change whose notice has not come yet (the end of a take
    // reaches the rows later) still shows as it stands.
    if (status != row.GetLastStatus()) row.SetStatusIcon(StatusIcon(status), status);
    const yului::drawbot::ImageP& image = (status == 3 || status == 4) && row.GetThumbnailPicture()
                                              ? row.GetThumbnailPicture()
                                              : row.GetStatusIcon();
    const int boxWidth = kThumbnailSizes[GetThumbnailSize()][0];
    const int boxHeight = kThumbnailSizes[GetThumbnailSize()][1];
    if (image) {
      // Centres the picture in the box with its margin: a picture 60 wide in a box of 80 starts
      // (80 - 60 + 4) / 2 = 12 from the cell's left edge.
      const float left = cell.x + static_cast<float>((boxWidth - image->GetWidth() + 4) / 2);
      const float top = cell.y + static_cast<float>((boxHeight - image->GetHeight() + 4) / 2);
      context.DrawImage(
          image, {left, top, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight())});
    }
    // The text moves over even when there is no picture, so the texts of all rows line up.
    text.x += static_cast<float>(boxWidth + 4);
    text.width -= static_cast<float>(boxWidth + 4);
  }
  // An open editor draws the cell itself.
  if (row.IsEditing() && tree_ && tree_->GetSelectedCell() == static_cast<int>(column) &&
      GetSelectCellView(row, column) != nullptr)
    return true;
  const std::u16string value = GetCellText(row, column);
  if (value.empty()) return true;
  // An offline clip (not a placeholder) shows in italics; a cell whose
  // property this clip cannot take shows in the refused colour.
  const bool italic = !clip.IsPlaceholder() && !row.CanPlay();
  // Note the direction: a GetEditable result of 0 counts as writable. Recording clips and internal
  // columns are shown as not writable.
  const bool writable = clip.GetEditable() == 0 && !clip.IsRecording() && !columns_[column].path.internal;
  DrawCellText(context, text, value, italic, writable ? 325 : 283);
  return true;
}

void ClipList_TabPanel::DrawCellText(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell,
                                     const std::u16string& text, bool italic, int colour) {
  yului::drawbot::SupplierInterface* supplier = context.GetSupplier();
  if (supplier == nullptr) return;
  // The text is inset by 5. A cell narrower than that gets a width of 0 and not a negative one.
  const yului::ui::RectF rect{cell.x + 5, cell.y, std::max(0.0f, cell.width - 5), cell.height};
  context.DrawText(text, rect,
                   supplier->NewFont(yului::ui::GetFontName(7), 11.0f,
                                     italic ? yului::drawbot::Font::kItalic : yului::drawbot::Font::kPlain),
                   yului::ui::GetColor(colour), yului::drawbot::kAlignLeft, yului::drawbot::kTruncateEnd);
}

// The rows share a parent, so invalidating that of the first one covers them all. It is null until
// the row has been placed.
void ClipList_TabPanel::Redraw() {
  UI_Invalidate();
  // The rows draw in the tree's scroll view, a window of its own: the
  // panel's own drawing does not reach them.
  if (tree_)
    if (const auto& rows = tree_->GetRows(); !rows.empty() && rows.front()->UI_GetParent() != nullptr)
      rows.front()->UI_GetParent()->UI_Invalidate();
}

void ClipList_TabPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  context.FillRect(UI_GetLocalRectF(false), yului::ui::GetColor(277));
  UI_DrawChildren(context);
}

void ClipList_TabPanel::UI_SizeChanged(const yului::ui::RectF& localRect) {
  const yului::ui::RectF inner{localRect.x + 4, localRect.y + 4, localRect.width - 8, localRect.height - 8};
  float bottom = inner.y;
  if (root_) {
    // The layout gets its size first, as that may move the search strip whose rectangle is read
    // below.
    root_->UI_SetLocalRectF(inner);
    // The height allowed for the toolbar when the layout has no search strip.
    bottom = inner.y + 24;
    if (search_) {
      const yului::ui::RectF band = search_->UI_GetLocalRectF();
      // With inner.y at 4, a strip at y 2 and 30 high gives 36, and the tree starts 8 below that,
      // at 44.
      bottom = inner.y + band.y + band.height;
      const float toolbar = toolbar_ ? toolbar_->UI_GetLocalRectF().width : 0.0f;
      // The strip is hidden when it does not fit beside the toolbar: widths of 300 and 120 need
      // 300 + 120 + 5 = 425. Its height stays reserved, so the tree does not jump.
      search_->UI_Show(band.width + toolbar + 5 <= inner.width);
    }
  }
  // Without a layout the tree starts at the top edge with no gap. The height stops at 0 when the
  // panel is lower than its header area.
  if (tree_)
    tree_->UI_SetLocalRectF({inner.x, bottom + (root_ ? 8.0f : 0.0f), inner.width,
                             std::max(0.0f, inner.y + inner.height - (bottom + (root_ ? 8.0f : 0.0f)))});
  TabPanel::UI_SizeChanged(localRect);
}

}  // namespace kelvra::ui
