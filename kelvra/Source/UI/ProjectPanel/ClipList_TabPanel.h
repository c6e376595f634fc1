#pragma once
// The Project panel: the shot list of the open project, one row per clip,
// shot placeholder or take, under a toolbar (Timestamp, New Shot, New Take,
// Record Takes) and beside the search band. The application fills it
// through ClipListPanelAccess while it is open. UI thread.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Source/UI/ClipListPanelAccess.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/ProjectPanel/ProjectPanelColumns.h"
#include "Source/UI/RecordingUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/Property.h"
#include "yulmetadata/MetaDataProvider.h"
#include "yulmetadataui/ControlFactory.h"
#include "yului/controls/UI_MultiColumnTree.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "zul/uisupport/CommandAttachment.h"

namespace yului::controls {
class UI_Checkbox;
class UI_InteractiveControlChangedMessage;
class UI_TextEdit;
class UI_PictureButton;
class UI_PictureSupplyMessage;
}  // namespace yului::controls

namespace kelvra::ui {

class ClipList_TabPanel;
class SelectCellView;

// One row: its clip, the status icon it shows and its thumbnail.
class ClipListItem : public yului::controls::UI_MultiColumnTreeRow {
 public:
  explicit ClipListItem(CClipInfoPtr clip);
  const char* UI_GetClassName() const override { return "kelvra::ui::ClipListItem"; }

  const CClipInfoPtr& GetClip() const { return clip_; }
  bool CanPlay() const { return canPlay_; }
  void SetCanPlay(bool canPlay) { canPlay_ = canPlay; }
  std::uint32_t GetLastStatus() const { return lastStatus_; }
  void SetStatusIcon(yului::drawbot::ImageP icon, std::uint32_t status) {
    statusIcon_ = std::move(icon);
    lastStatus_ = status;
  }
  const yului::drawbot::ImageP& GetStatusIcon() const { return statusIcon_; }
  // The thumbnail box (width, height) and the picture drawn in it.
  int GetBoxWidth() const { return boxWidth_; }
  int GetBoxHeight() const { return boxHeight_; }
  const yului::drawbot::ImageP& GetThumbnailPicture() const { return picture_; }
  void DropThumbnailPicture() { picture_.reset(); }
  bool HasThumbnailBitmap() const { return !thumbnail_.isNull(); }
  // The clip's stored thumbnail becomes the row's picture, scaled to the
  // box; false (nothing kept) for a thumbnail with no pixels or a size of 0.
  bool SetThumbnailFromClip();
  // A new box (0 keeps the box): the picture is made again from the bitmap.
  void MakeThumbnailPicture(int width, int height);
  bool IsEditing() const { return editing_; }
  void SetEditing(bool editing) { editing_ = editing; }
  // The clip's metadata provider, through which the cells are edited.
  const std::shared_ptr<yulmetadata::MetaDataProvider>& Provider();
  // The editors that stand in the row's cells while it is in view (check
  // boxes, number boxes, choices), each with the header column it is in
  // and the property it writes.
  struct CellEditor {
    std::uint32_t columnId = 0;
    classcolumn::ColumnPath path;
    std::unique_ptr<yulmetadataui::PropertyEditor> editor;
  };
  std::vector<CellEditor>& GetCellEditors() { return cellEditors_; }
  // The editor standing in the header column, null without one.
  yulmetadataui::PropertyEditor* FindCellEditor(std::uint32_t columnId) const;

 private:
  CClipInfoPtr clip_;
  yului::drawbot::ImageP statusIcon_;
  std::uint32_t lastStatus_ = 0;
  int boxWidth_ = 36;
  int boxHeight_ = 24;
  QImage thumbnail_;
  yului::drawbot::ImageP picture_;
  bool canPlay_ = false;
  bool editing_ = false;
  std::shared_ptr<yulmetadata::MetaDataProvider> provider_;
  std::vector<CellEditor> cellEditors_;
};

class ClipList_TabPanel : public yulworkspace::workspace::TabPanel,
                          public ClipListPanelAccess,
                          public RecordingUIListener,
                          public ClipUIListener,
                          public KeyboardShortcutsUIListener,
                          public TimecodeUIListener,
                          public zul::uisupport::CommandAttachment {
 public:
  static constexpr const char* kTabType = "Kelvra_ClipList";
  static constexpr const char* kTitle = "$$$/ClipList/ClipList=Project";
  // The thumbnail box of each ThumbnailSize, width by height.
  static constexpr std::array<std::array<int, 2>, 4> kThumbnailSizes = {
      {{24, 18}, {32, 24}, {48, 36}, {64, 48}}};

  ClipList_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame);
  ~ClipList_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::ClipList_TabPanel"; }

  // --- ClipListPanelAccess
  void InsertClipRow(const CClipInfoPtr& clip, std::int32_t position) override { InsertRow(clip, position); }
  void RemoveClipRow(const CClipInfoPtr& clip) override;
  std::int32_t FindClipRow(const CClipInfoPtr& clip) override;
  CClipInfoPtr ClipAt(std::int32_t row) override;
  std::int32_t CountRows(bool visibleOnly) override;
  void SelectClipRows(const std::vector<CClipInfoPtr>& clips, bool exclusive) override;
  void SelectRowAt(std::int32_t row, bool exclusive) override;
  void DeselectAll() override;
  std::vector<CClipInfoPtr> GetSelectedClips() override;
  void ClearRows() override;
  void SelectShotNameCell(const CClipInfoPtr& clip) override;
  void SetImmediateLayout(bool on) override { immediateLayout_ = on; }
  void LayoutAfterInsertRow() override;
  void SortTree() override;
  void BuildExportTable(std::vector<std::vector<std::u16string>>& rows, bool selectedOnly) override;
  void EnableSearchFilter() override;
  void DisableSearchFilter() override;

  // The row index of the clip's new row (-1 without one); during a bulk fill
  // the tree's own answer.
  std::int32_t InsertRow(const CClipInfoPtr& clip, std::int32_t position);
  bool HasSelectedClips() { return !GetSelectedClips().empty(); }
  // "Link Media...": the file of each selected clip asked for again (one
  // clip straight with the file browser, several in one run that offers
  // "apply to all"); each link is one undo step.
  void LinkMediaForSelection();
  // Each clip's row shows its thumbnail and status again.
  void RefreshThumbnails(const std::vector<CClipInfoPtr>& clips);

  // --- columns
  const classcolumn::ColumnList& GetColumns() const { return columns_; }
  // Replaces the columns (an empty list keeps the ones there are).
  void SetColumns(classcolumn::ColumnList columns);
  void ApplyColumns();
  // "Metadata Display...": the properties shown as columns chosen in the
  // metadata library's dialog; Cancel, or no property ticked, keeps them.
  void ShowColumnSelectionDialog();
  void SyncColumnsFromHeader();
  void OnColumnMoved(std::uint32_t from, std::uint32_t to);
  std::u16string GetCellText(const ClipListItem& row, std::uint32_t column) const;
  void DoSaveStateData(yulcore::proplist::PropList* state) override;
  void DoLoadStateData(yulcore::proplist::PropList* state) override;

  // --- sorting: the sort text of a cell and the rows' order.
  std::u16string CellSortData(const ClipListItem& row, std::uint32_t column) const;
  // Renumbers every clip's order in steps of 10 as the rows stand, the
  // takes of a shot with their shot's number; one undo step.
  void Resequence();

  // --- look
  // "Set Poster Frame": while the player is the monitor's source and plays
  // the current row's clip, the frame it shows is grabbed and becomes the
  // clip's thumbnail (the row shows it once the grab is read back).
  bool CanSetPosterFrame() const;
  void SetPosterFrame();
  // A grabbed frame stored as the clip's thumbnail, scaled into 64 by 48.
  static void StorePosterFrame(const CClipInfoPtr& clip, const QImage& frame);

  // Each row's status icon, thumbnail and can-play flag from its clip as
  // it stands, and the panel drawn again.
  void RefreshRows();
  void ApplyThumbnailSize();
  std::int32_t GetThumbnailSize() const;
  void SetThumbnailSize(std::int32_t size);
  // The status icon of a clip status at the current size.
  yului::drawbot::ImageP StatusIcon(std::uint32_t status) const;
  static std::string StatusIconName(std::uint32_t status, std::int32_t size, int iconType);
  static std::string ToolbarPictureName(const char* base, std::uint32_t stateFlags, int iconType);
  bool DrawCellOfRow(yului::drawbot::DrawContext& context, ClipListItem& row, std::uint32_t column,
                     const yului::ui::RectF& cell);
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // --- parts, for the program's tests
  yului::controls::UI_MultiColumnTree* GetTree() const { return tree_.get(); }
  yului::controls::UI_MultiColumnTreeHeaderRow* GetHeader() const { return header_.get(); }
  yului::ui::UI_Node* GetLayoutRoot() const { return root_.get(); }
  yului::ui::UI_Node* GetSearchBand() const { return search_.get(); }
  yului::controls::UI_PictureButton* GetTimestampButton() const { return timestamp_.get(); }
  yului::controls::UI_PictureButton* GetNewShotButton() const { return newShot_.get(); }
  yului::controls::UI_PictureButton* GetNewTakeButton() const { return newTake_.get(); }
  yului::controls::UI_Checkbox* GetRecordTakesBox() const { return recordTakes_.get(); }
  ClipListItem* GetCurrentRow() const { return current_.get(); }
  ClipListItem* RowAt(std::int32_t index) const;

  // --- listeners
  void RecordingStarted(App*, std::uint32_t) override;
  void RecordingStopped(App*) override {
    recordingRow_.reset();
    RefreshRows();
  }
  void ClipChanged(App*, CClipInfoPtr clip) override;
  void RecordTakesCommand();
  void StepThumbnailSize(std::int32_t size, const char* usageLabel);
  void MoveCurrentRow(int step);
  void KeyboardShortcutsChanged(App*) override { SetToolbarTooltips(); }
  void CurrentTime(App*, std::int64_t position, std::int64_t) override { currentTime_ = position; }

  void UI_DoTimerNotify(std::uint32_t id) override;
  // A little after the panel lost the keyboard focus its open edit ends
  // (what was typed is kept).
  void UI_FocusChanged() override;

  // --- commands: the panel's part of the application's command handling.
  // True when the panel consumed the command (ids it only takes part in
  // go on to the application).
  bool OnCommand(std::int32_t command);
  // True when the id is the panel's; then `enabled` (and for the row
  // sizes `checked`) is set.
  bool UpdateCommandState(std::int32_t command, bool& enabled, bool& checked);
  bool DoCommand(zul::uisupport::CommandID command) override { return OnCommand(command); }
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string&) override {
    return UpdateCommandState(command, enabled, checked);
  }
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  bool DoFlyoutMenuCommand(std::uint32_t command) override;
  // The row menu: the clicked row (null: empty space) joins or replaces the
  // selection, then the chosen entry runs.
  bool OnRowContextMenu(ClipListItem* row, yului::ui::PointF point = {});
  // The entries of the row menu for the selection as it stands.
  yului::utility::OS_Menu BuildRowMenu();
  // A double click: the row becomes current and plays, or its media
  // information is read first and it plays when that arrives.
  void OnRowDoubleClick(ClipListItem* row);

  // --- clicks and in-place edits
  // A left button down or up on a row (null: on no row). A click on a
  // selected row makes it current, or opens its clicked cell for editing
  // when it is current, after the double-click interval.
  void OnRowClickDown(ClipListItem* row);
  void OnRowClickUp(ClipListItem* row);
  void OnCellSelectionChanged(int previous);
  // A row came into the tree's view (its standing editors are made) or
  // left it (its editors go).
  void OnRowVisibilityChanged(ClipListItem& row, bool inView);
  // The scroll bar's thumb taken (0), dragged (1) or let go (2): while it is
  // dragged, rows coming into view leave their media unread; once it is let
  // go every row in view whose clip cannot play has its media read.
  void OnScrollChanged(int change);
  // Opens the row's selected cell for editing when exactly this row is
  // selected and its clip takes the value; otherwise the status line says
  // why not.
  void BeginInPlaceEdit(ClipListItem* row);
  void EndInPlaceEdit(ClipListItem* row);
  ClipListItem* EditingRow() const;
  // The text field of the open edit while it has the keyboard focus.
  yului::controls::UI_TextEdit* GetOpenTextEdit() const;
  bool CanCutInEditor() const;
  bool CanCopyInEditor() const;
  bool CanPasteInEditor() const;
  static float DoubleClickInterval();

  // --- files dragged onto the rows: onto empty space they are imported as
  // new clips at the drop row, onto a row merged into its clip. Answers
  // whether the drag event was taken.
  bool OnDropSupport(int action, yului::controls::UI_MultiColumnTree::DropSupportData* support);
  bool IsDropAccepted() const { return dropAccepted_; }

  // --- metadata of whole clips
  void CopyMetadata();
  void PasteMetadata();
  void MoveFrom();
  void MoveTo();
  const CClipInfoPtr& GetCopiedClip() const { return copiedClip_; }
  const CClipInfoPtr& GetMoveClip() const { return moveClip_; }

 private:
  using RowP = boost::intrusive_ptr<ClipListItem>;

  // The panel and its rows drawn again.
  void Redraw();
  void BuildLayout();
  void SetUpToolbar();
  void SetToolbarEnablement();
  void SetToolbarTooltips();
  void OnToolbarPicture(yului::controls::UI_PictureSupplyMessage& message);
  void OnRecordTakesChanged();
  void OnRowsSelectionChanged();
  void SetCurrentRow(ClipListItem* row);
  void ScheduleApplyCurrentRow(ClipListItem* row);
  void ApplyCurrentRow();
  void ResetWhenNothingSelected();
  ClipListItem* RowOf(const yului::controls::UI_MultiColumnTreeRow& row) const;
  std::vector<RowP> AllRows() const;
  void RefreshRowThumbnail(ClipListItem& row);
  void RefreshRow(ClipListItem& row);
  void RefreshPosterFrameRow(const CClipInfoPtr& clip);
  void OnSlowClickTimer();
  void OnFocusTimer();
  void CancelSlowClick();
  bool ColumnNeedsEditor(const ClipListItem& row, std::uint32_t column, bool editing) const;
  SelectCellView* GetSelectCellView(ClipListItem& row, std::uint32_t column) const;
  void CreateCellEditor(ClipListItem& row, std::uint32_t column, bool editing);
  void CreateRowEditors(ClipListItem& row, bool editing);
  void DropRowEditors(ClipListItem& row);
  // The standing editors show the row's clip as it stands, enabled where
  // the clip takes the value.
  void RefreshRowEditors(ClipListItem& row);
  void OnStandingEditorChanged(ClipListItem& row, const classcolumn::ColumnPath& path, int kind,
                               const std::string& text);
  void LayoutCellEditor(SelectCellView* view, std::uint32_t column);
  void FocusCellEditor(ClipListItem& row, int column, bool focus);
  void OnEditorChanged(const yului::controls::UI_InteractiveControlChangedMessage& message);
  bool OnEditorKey(const yului::ui::KeyboardEvent& event);
  void EditInOpenEditor(std::int32_t command);
  static void PostStatusText(const char* key);
  void DrawCellText(yului::drawbot::DrawContext& context, const yului::ui::RectF& cell,
                    const std::u16string& text, bool italic, int colour);

  qd::property::IPropertySet* clipListGroup_ = nullptr;
  qd::property::IPropertySet* applicationGroup_ = nullptr;
  qd::property::Property<std::int32_t, qd::property::kTypeInt32> thumbnailSize_;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> recordingMode_;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> revisionRights_;
  std::int32_t previousThumbnailSize_ = 1;

  classcolumn::ColumnList columns_;
  classcolumn::SortState sort_;
  bool rebuildingHeader_ = false;

  yului::ui::UI_NodeP root_;
  yului::ui::UI_NodeP search_;
  yului::ui::UI_NodeP toolbar_;
  boost::intrusive_ptr<yului::controls::UI_MultiColumnTree> tree_;
  boost::intrusive_ptr<yului::controls::UI_MultiColumnTreeHeaderRow> header_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> timestamp_, newShot_, newTake_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> recordTakes_;

  RowP current_, previous_, recordingRow_;
  std::int32_t selectedCount_ = 0;
  bool immediateLayout_ = true;
  std::uint32_t updateSuspension_ = 0;
  std::uint32_t currentRowTimer_ = 0;
  std::int64_t currentTime_ = 0;
  // The sort keys of one sort, taken once per row.
  std::unordered_map<const yului::controls::UI_MultiColumnTreeRow*, std::u16string> sortKeys_;
  std::unordered_map<const yului::controls::UI_MultiColumnTreeRow*, XMP_DateTime> sortDates_;
  bool sortByDate_ = false;
  CClipInfoPtr copiedClip_, moveClip_;
  bool playWhenChanged_ = false;
  // Clicks and edits.
  RowP pendingEdit_;
  bool slowClickPending_ = false;
  bool severalSelected_ = false;
  bool editActive_ = false;
  bool dragActive_ = false;
  std::uint32_t slowClickTimer_ = 0;
  std::uint32_t focusTimer_ = 0;
  float doubleClickInterval_ = DoubleClickInterval();
  std::u16string editOriginal_;
  bool refreshingEditors_ = false;
  // Held while the panel lives: work finishing later looks at it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The drag over the rows, from its entry to its drop or leave.
  std::vector<yulcore::filesupport::File> draggedFiles_;
  std::vector<yulcore::filesupport::Dir> draggedFolders_;
  bool dropAccepted_ = false;
  bool AnyDraggedFileSupported() const;
  void DropFiles(ClipListItem* target, std::list<yulcore::filesupport::File> files,
                 std::int32_t insertionRow);
};

// The factory the application registers for the panel.
class ClipList_TabCreator : public yulworkspace::workspace::TabCreator {
 public:
  ClipList_TabCreator() : TabCreator(ClipList_TabPanel::kTabType) {}
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override {
    return new ClipList_TabPanel(workspace, frame);
  }
};

}  // namespace kelvra::ui
