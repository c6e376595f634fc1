#pragma once
// The comment markers of the one clip selected in the Project panel, as a
// list of time code and note under a header naming the clip and its edit
// state, with insert and delete buttons below. Every change goes through
// an undo step on the clip record: insert at the current time, the note
// edited in its cell, delete of the selected rows, move of the selected
// marker to the current time (row menu and command 35290). The column
// state is the panel's saved state. UI thread only.

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "yulcore/proplist/PropList.h"
#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_SectionView.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

class ClipMediaAccess;
class CommentMarkerListView;

// One marker of the list: its time in the clip's own time code (start plus
// the clip's StartTime2) and its note.
class CommentMarkerRow : public yului::controls::UI_MultiColumnTreeRow {
 public:
  CommentMarkerRow(std::int64_t time, std::u16string note) : time(time), note(std::move(note)) {}
  std::int64_t time;
  std::u16string note;
};

// The edit field in a comment cell: Return commits (Shift+Return moves to
// the row above), Escape cancels.
class CommentEditField : public yului::controls::UI_TextEdit {
 public:
  explicit CommentEditField(CommentMarkerListView* list) : list_(list) {}
  const char* UI_GetClassName() const override { return "kelvra::ui::CommentEditField"; }
  bool UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) override;
  // Whether the field's text has been stored since its last Return.
  bool stored = false;

 private:
  CommentMarkerListView* list_;
};

class CommentMarkerListView : public yului::ui::UI_LayoutView,
                              public ClipUIListener,
                              public TimecodeUIListener,
                              public kelvra::appProps::CAppPropsManager,
                              public qd::property::PropertyNotification,
                              public KeyboardShortcutsUIListener,
                              public zul::uisupport::CommandAttachment {
 public:
  static constexpr zul::uisupport::CommandID kMoveMarkerCommand =
      kelvra::command::kMarkerMoveMarkerToCurrentFrame;
  static constexpr zul::uisupport::CommandID kDeleteMarkerCommand =
      kelvra::command::kRecordPlaybackDelCommentMarker;
  static constexpr zul::uisupport::CommandID kAddMarkerCommand =
      kelvra::command::kRecordPlaybackAddCommentMarker;
  // What a marker's note holds.
  static constexpr std::size_t kMaxNote = 131;

  CommentMarkerListView();
  ~CommentMarkerListView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::CommentMarkerListView"; }

  void BuildControls();
  void SaveStateData(yulcore::proplist::PropList* state);
  void LoadStateData(yulcore::proplist::PropList* state);

  // Refresh.
  void RebuildRows();
  void UpdateButtonStates();
  void UpdateTooltips();
  void UpdateStatusLabel();

  // The edits, each one undo step.
  void AddMarkerAtCurrentTime();
  void DeleteSelectedMarkers();
  void MoveSelectedMarkerToCurrentTime();
  // The in-cell edit of a row's note: the field made (or the one there),
  // a commit (kind 2, with the modifiers of the key that ended it) and a
  // cancel (kind 3).
  CommentEditField* BeginCommentEdit(CommentMarkerRow& row);
  void OnCommentEditChanged(CommentEditField& field, int kind, std::uint32_t modifiers);

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override;
  void ClipChanged(App*, CClipInfoPtr clip) override;
  void CommentMarkersChanged(App*, CClipInfoPtr clip) override;
  void CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void FrameRateChanged(App*) override;
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  void KeyboardShortcutsChanged(App*) override { UpdateTooltips(); }

  // Tree callbacks.
  void OnRowClicked(CommentMarkerRow& row, std::uint32_t column);
  void OnRowDoubleClicked(CommentMarkerRow& row);
  void OnRowsSelectionChanged();
  void OnRowContextMenu(CommentMarkerRow* row, yului::ui::PointF point);

  yului::controls::UI_MultiColumnTree* GetTree() const { return tree_.get(); }
  yului::controls::UI_SectionView* GetSectionView() const { return section_.get(); }
  yului::controls::UI_PictureButton* GetInsertButton() const { return insert_.get(); }
  yului::controls::UI_PictureButton* GetDeleteButton() const { return delete_.get(); }
  std::uint32_t GetTimecodeColumn() const { return timecodeColumn_; }
  std::uint32_t GetCommentColumn() const { return commentColumn_; }
  // The rows in the order shown.
  std::vector<CommentMarkerRow*> Rows() const;
  std::vector<CommentMarkerRow*> SelectedRows() const;
  // The edit field in a row's comment cell, or null.
  CommentEditField* FindEditField(CommentMarkerRow& row) const;
  CClipInfoPtr GetClip() const { return clip_; }
  std::int64_t GetCurrentTime() const { return currentTime_; }

 private:
  ClipMediaAccess* Media() const;
  void SupplyButtonImage(yului::controls::UI_PictureSupplyMessage& message);
  void OnButtonChanged(const yului::controls::UI_ControlChangedMessage& message);
  void EndCommentEdit(CommentMarkerRow& row);
  void SelectRowAt(std::size_t position);
  bool ClickArmed() const;
  void RefreshAll();

  yului::ui::UI_NodeMap nodes_;
  qd::property::IPropertySet* application_ = nullptr;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> RevisionRights;
  std::int32_t editGuard_ = 0;
  // When the last click on a row came (clock ticks), for the double-click
  // interval during which a commit does not move on.
  std::int64_t lastClick_ = -1;
  CClipInfoPtr clip_;
  std::int32_t selectionCount_ = 0;
  std::int64_t currentTime_ = 0;
  double clickInterval_ = 0.5;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_SectionView> section_;
  boost::intrusive_ptr<yului::controls::UI_MultiColumnTree> tree_;
  std::uint32_t commentColumn_ = 0, timecodeColumn_ = 0;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> insert_, delete_;
};

}  // namespace kelvra::ui
