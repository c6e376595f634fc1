/*
 * Shows nine rows, each with an editable preset text and a button that inserts it as a comment
 * marker. The texts live in the application preferences: the constructor binds them, BuildControls
 * copies them into the fields, and a completed edit writes them back. Selection, time and clip
 * notifications update the held clip and time, from which a single check enables or disables the
 * buttons together. A click only passes the text on to the PellnoteCreator, which picks the
 * marker's time and makes the undo step. BuildControls has to run once after construction, as
 * until then the rows have no controls.
 */
#include "Source/UI/CommentMarkers/PellnoteView.h"

#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "Source/UI/CommentMarkers/PellnoteCreator.h"
#include "Source/UI/LayoutNodes.h"
#include "Source/UI/ShortcutText.h"
#include "model/Localize.h"
#include "yulcore/CheckedCast.h"
#include "yului/controls/UI_ControlChangedMessage.h"

namespace kelvra::ui {

PellnoteView::PellnoteView() {
  qd::property::IPropertySet* group = appProps != nullptr ? appProps->application.Get() : nullptr;
  for (int n = 1; n <= kRows; ++n) {
    // PellnoteCreator builds the same keys for its commands, so both work on the same preferences.
    // A change of the name here has to be made there too.
    const std::string key = "Pellnote" + std::to_string(n);
    rows_[Index(n)].preset =
        std::make_unique<qd::property::WideStringMember>(QDGetAtom(key.c_str(), true), u"", group);
  }
  yului::utility::ResourceManager* resources = GetLayoutResources();
  std::vector<std::uint8_t> bytes;
  // Without the layout root_ stays null, and BuildControls and UI_SizeChanged then return at once.
  if (resources->LoadResource("Pellnote", "xml", bytes)) {
    yului::ui::UI_NodeBuilder builder(bytes, "Pellnote");
    root_ = builder.Build(UI_GetDrawSupplier(), &nodes_);
    if (root_) root_->UI_SetLocalRectF(root_->UI_GetLocalRectF(true));
  }
  // Notifications can arrive from here on, before BuildControls has found the buttons, which is
  // why the update methods test each button for null.
  if (App* app = App::Get()) {
    app->AddClipUIListener(this);
    app->AddTimecodeUIListener(this);
    app->AddKeyboardShortcutsUIListener(this);
  }
}

PellnoteView::~PellnoteView() {
  // The application was given a plain pointer to this view, so it has to be taken back before the
  // view is gone.
  if (App* app = App::Get()) {
    app->RemoveClipUIListener(this);
    app->RemoveTimecodeUIListener(this);
    app->RemoveKeyboardShortcutsUIListener(this);
  }
}

void PellnoteView::BuildControls() {
  if (!root_) return;
  for (int n = 1; n <= kRows; ++n) {
    Row& row = rows_[Index(n)];
    row.edit = FindLayoutNode<yului::controls::UI_TextEdit>(nodes_, "ID_TXTEDIT_COMMENT" + std::to_string(n));
    row.button = FindLayoutNode<yului::controls::UI_TextButton>(nodes_, "ID_BTN_COMMENT" + std::to_string(n));
    // A row counts only with both controls. Clearing the one that was found lets later code treat
    // a row as either complete or absent.
    if (!row.edit || !row.button) {
      row.edit.reset();
      row.button.reset();
      continue;
    }
    // Over-long texts from an edited preferences file are shown cut.
    row.accepted = row.preset->Get().substr(0, kMaxPresetText);
    // Set before the callback is attached, so that filling the field does not pass through
    // OnTextEditChanged.
    row.edit->SetValue(row.accepted);
    row.edit->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& message) {
          OnTextEditChanged(message);
        });
    row.edit->SetWantsKeyboardFocus(true);
    row.edit->UI_Show(true);
    row.button->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) { OnInsertButton(message); });
    row.button->SetWantsKeyboardFocus(false);
    row.button->UI_Show(true);
  }
  std::vector<CClipInfoPtr> clips;
  // The state is fetched once here instead of waiting for the next SelectionChanged, so the
  // buttons are right from the start.
  if (App* app = App::Get()) app->GetSelectedClips(clips);
  selectedCount_ = static_cast<std::int32_t>(clips.size());
  clip_ = clips.size() == 1 ? clips.front() : CClipInfoPtr();
  // The clip's own position stands in until CurrentTime reports one.
  if (clip_) currentTime_ = clip_->GetPosition();
  UpdateTooltips();
  UpdateButtonStates();
  root_->UI_Show(true);
  root_->SetConstraints(0);
  // Attached after the rows are filled and the button states set; the size pass that follows gives
  // the columns their widths.
  ChildPushBack(root_);
  UI_SizeChanged(UI_GetLocalRectF());
}

void PellnoteView::UI_SizeChanged(const yului::ui::RectF& r) {
  if (!root_) return;
  // Labels 20 wide at the left, buttons 80 wide at the right, the text
  // edits taking what lies between; rows as the layout stacks them.
  root_->UI_SetLocalRectF(r);
  // Relies on the layout having the label column as the root's first child.
  if (!root_->UI_GetChildren().empty()) {
    yului::ui::UI_Node& labels = *root_->UI_GetChildren().front();
    labels.UI_SetLocalRectF({4, 4, 20, 212});
    for (const yului::ui::UI_NodeP& label : labels.UI_GetChildren())
      label->UI_SetLocalRectF({0, label->UI_GetLocalRectF(true).y, 20, 20});
  }
  // The 9 is the gap of 6 before the buttons plus 3 at the right edge. At a width of 310 the edits
  // get 193, the button column starts at 28 + 193 + 6 = 227 and ends at 307. Below 117 the edits
  // have no width left.
  const float editWidth = std::max(0.f, r.width - 28 - 80 - 9);
  for (int n = 1; n <= kRows; ++n) {
    Row& row = rows_[Index(n)];
    if (!row.edit || !row.button) continue;
    if (yului::ui::UI_Node* column = row.edit->UI_GetParent())
      column->UI_SetLocalRectF({28, 4, editWidth, 212});
    if (yului::ui::UI_Node* column = row.button->UI_GetParent())
      column->UI_SetLocalRectF({28 + editWidth + 6, 4, 80, 212});
    // Only the horizontal values are replaced; the vertical position and height are read back and
    // kept, which preserves the stacking of the rows.
    const yului::ui::RectF edit = row.edit->UI_GetLocalRectF(true);
    row.edit->UI_SetLocalRectF({0, edit.y, editWidth, edit.height});
    const yului::ui::RectF button = row.button->UI_GetLocalRectF(true);
    row.button->UI_SetLocalRectF({0, button.y, 80, button.height});
  }
}

void PellnoteView::UpdateButtonStates() {
  App* app = App::Get();
  // One result serves all the buttons, as the check depends on clip, selection count and time but
  // not on the preset text. Without an application they are disabled.
  const bool enabled =
      app != nullptr && CanInsertMarkerNow(clip_, selectedCount_, currentTime_, app->GetClipMediaAccess());
  for (Row& row : rows_)
    if (row.button) row.button->UI_SetDisabled(!enabled);
}

void PellnoteView::UpdateTooltips() {
  for (int n = 1; n <= kRows; ++n) {
    Row& row = rows_[Index(n)];
    if (!row.button) continue;
    // The part after the equals sign is the default text. Rows count from 1 and commands from 0,
    // so row 3 takes the shortcut of kFirstCommand + 2.
    const std::string key =
        "$$$/PellnotePanel/Pellnote" + std::to_string(n) + "Tooltip=Insert Pell Note " + std::to_string(n);
    row.button->UI_SetToolTip(Localize(key) + GetCommandShortcutText(PellnoteCreator::kFirstCommand +
                                                                     static_cast<std::uint32_t>(n - 1)),
                              400);
  }
}

void PellnoteView::CurrentTime(App*, std::int64_t playerPosition, std::int64_t) {
  // The same time cannot change the answer by itself, so the marker lookup is spared.
  if (playerPosition == currentTime_) return;
  currentTime_ = playerPosition;
  UpdateButtonStates();
}

void PellnoteView::SelectionChanged(App*, std::vector<CClipInfoPtr> clips) {
  // The count is kept beside the clip because clip_ is null both for no selection and for several
  // clips.
  selectedCount_ = static_cast<std::int32_t>(clips.size());
  clip_ = clips.size() == 1 ? clips.front() : CClipInfoPtr();
  UpdateButtonStates();
}

void PellnoteView::ClipChanged(App*, CClipInfoPtr clip) {
  // Edit state, status and markers of the held clip all enter the insert check; changes to other
  // clips do not matter.
  if (clip && clip == clip_) UpdateButtonStates();
}

// Keeps the field within kMaxPresetText by remembering the last text that fitted and putting it
// back when a change goes over.
void PellnoteView::AcceptTextLength(Row& row) {
  const std::u16string value = row.edit->GetValue();
  if (value.size() <= kMaxPresetText) {
    row.accepted = value;
    return;
  }
  // Read before SetValue, which replaces the text the selection refers to.
  int start = 0, end = 0;
  row.edit->GetSelection(start, end);
  row.edit->SetValue(row.accepted);
  // The caret goes back to where it stood before the refused input, never
  // before the text's start nor past its end.
  const int length = static_cast<int>(row.accepted.size());
  // A character typed at position 10 leaves the caret at 11; once the old text is back, 11 - 1
  // returns it to 10. A position of 0 would become -1 and is held at 0.
  row.edit->SetSelection(std::clamp(start - 1, 0, length), std::clamp(end - 1, 0, length));
}

void PellnoteView::OnTextEditChanged(const yului::controls::UI_InteractiveControlChangedMessage& message) {
  auto* edit = yulcore::utility::CheckedCast<yului::controls::UI_TextEdit>(message.GetNode().get());
  for (Row& row : rows_) {
    if (!row.edit || row.edit.get() != edit) continue;
    // The preference is written only when the edit is complete; changes on the way there only have
    // their length checked.
    if (message.GetChangeMessage() == yului::controls::kChangeComplete) {
      *row.preset = row.edit->GetValue().substr(0, 1023);
    } else if (message.GetChangeMessage() == yului::controls::kChangeChanging) {
      AcceptTextLength(row);
    }
    return;
  }
}

void PellnoteView::OnInsertButton(const yului::controls::UI_ControlChangedMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_TextButton>(message.GetNode().get());
  for (Row& row : rows_) {
    if (!row.button || row.button.get() != button) continue;
    // Taken from the stored preference and not from the field, the same source the keyboard
    // commands use.
    const std::u16string text = row.preset->Get();
    App* app = App::Get();
    // The creator adds the marker to the clip and time it tracks itself, so neither is passed.
    // Without a creator the click does nothing.
    if (std::shared_ptr<PellnoteCreator> creator = app != nullptr ? app->GetPellnoteCreator() : nullptr)
      creator->AddPellnoteMarker(text);
    return;
  }
}

}  // namespace kelvra::ui
