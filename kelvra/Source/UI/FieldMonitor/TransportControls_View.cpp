/*
 * Runs the transport button row of the Field Monitor and the keyboard commands that do the same
 * work. SetUpControls must run after construction to collect the buttons, which come partly from
 * the view's own layout and partly from the record controls. Clicks and commands end in the same
 * action methods, which act on the current clip or call TransportServices. Notifications update
 * the cached time, clip, project and input state, and the update methods turn that state into
 * enabled or disabled buttons. Command enablement is mostly read back from those buttons, so they
 * must be refreshed whenever the state changes.
 */
#include "Source/UI/FieldMonitor/TransportControls_View.h"

#include <algorithm>
#include <vector>

#include "Source/UI/CAppProps.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/ShortcutText.h"
#include "Source/UI/Utility.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/CheckedCast.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/utility/DrawbotImageResourceCache.h"

namespace kelvra::ui {

namespace {

constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;
// Tooltips wrap at this width, in pixels.
constexpr int kTooltipWidth = 400;

// One row per button. The id finds the button in the layout, the command supplies the shortcut
// shown in the tooltip, and the picture is a base name that PictureName completes with suffixes.
struct ButtonInfo {
  const char* id;
  const char* tooltip;
  zul::uisupport::CommandID command;
  // Null for play/pause, whose picture depends on the playing state and is chosen in PictureName.
  const char* picture;
};

// In the order of TransportControls_View::Button.
constexpr ButtonInfo kButtons[] = {
    {"ID_PICBTN_REMOTERECORD", "$$$/TransportControls_View/RemoteControlToggleTooltip=Remote Control Toggle",
     command::kFieldMonitorSlaveRecording, "P_RemoteRecord_Wi"},
    {"ID_PICBTN_PREVCOMMENT", "$$$/TransportControls_View/PrevCommentTooltip=Go to Previous Marker",
     command::kRecordPlaybackPreviousComment, "P_GoToPrevComButton_12x16"},
    {"ID_PICBTN_PREVALERT", "$$$/TransportControls_View/PrevAlertTooltip=Go to Previous Alert",
     command::kRecordPlaybackPreviousAlert, "P_AlertPrevious_12x16"},
    {"ID_PICBTN_PREVFRAME", "$$$/TransportControls_View/StepBackTooltip=Step Back",
     command::kRecordPlaybackPreviousFrame, "P_PrevAnim_16x13"},
    {"ID_PICBTN_PLAYPAUSE", "$$$/TransportControls_View/PlayPauseTooltip=Play/Pause Toggle",
     command::kRecordPlaybackPlayPause, nullptr},
    {"ID_PICBTN_NEXTFRAME", "$$$/TransportControls_View/StepForwardTooltip=Step Forward",
     command::kRecordPlaybackNextFrame, "P_NextAnim_16x13"},
    {"ID_PICBTN_NEXTALERT", "$$$/TransportControls_View/NextAlertTooltip=Go to Next Alert",
     command::kRecordPlaybackNextAlert, "P_AlertNext_12x16"},
    {"ID_PICBTN_NEXTCOMMENT", "$$$/TransportControls_View/NextCommentTooltip=Go to Next Marker",
     command::kRecordPlaybackNextComment, "P_GoToNextComButton_12x16"},
    {"ID_PICBTN_STOP", "$$$/TransportControls_View/StopTooltip=Stop", command::kRecordPlaybackStop,
     "P_StopRecord_16x17"},
    {"ID_PICBTN_RECORD", "$$$/TransportControls_View/RecordTooltip=Record", command::kRecordPlaybackRecord,
     "P_StartRecord_16x17"},
    {"ID_PICBTN_VIEWCAMERA", "$$$/FieldMonitor/FlyoutMenu/RecordMode=View Source",
     command::kRecordPlaybackCameraMode, "P_Camera_16x11"},
    {"ID_PICBTN_SET_INPOINT", "$$$/TransportControls_View/SetInPointTooltip=Set In Point",
     command::kRecordPlaybackSetInPoint, "P_MarkIn_4x11"},
    {"ID_PICBTN_SET_OUTPOINT", "$$$/TransportControls_View/SetOutPointTooltip=Set Out Point",
     command::kRecordPlaybackSetOutPoint, "P_MarkOut_4x11"},
    {"ID_PICBTN_GOTO_INPOINT", "$$$/TransportControls_View/GoToInPointTooltip=Go to In Point",
     command::kRecordPlaybackGoToInPoint, "P_JumpIn_16x11"},
    {"ID_PICBTN_GOTO_OUTPOINT", "$$$/TransportControls_View/GoToOutPointTooltip=Go to Out Point",
     command::kRecordPlaybackGoToOutPoint, "P_JumpOut_16x11"},
    {"ID_PICBTN_PLAY_IN_TO_OUT", "$$$/TransportControls_View/PlayInToOutPointTooltip=Play In to Out",
     command::kRecordPlaybackPlayInToOutPoint, "P_PlayInOut_19x11"},
};
// Catches a missing or extra row, but not two rows swapped: the table is indexed by Button value,
// so a new button needs its row at the matching position.
static_assert(std::size(kButtons) == TransportControls_View::kButtonCount);

qd::property::IPropertySet* Application(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->application.Get() : nullptr;
}

}  // namespace

// The NTSC frame duration serves until CurrentClipChanged delivers a clip with a media file. The
// crossbar is not joined here but at the end of SetUpControls, once the buttons exist.
TransportControls_View::TransportControls_View()
    : services_(TransportServices::Get()),
      remoteRecord_(QDGetAtom("SlaveRecord", true), 0, Application(appProps)),
      frameDuration_(yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame()),
      hoverTimerId_(yului::ui::UI_NodeManager::Get().GetUniqueTimerID()) {
  yului::ui::UI_NodeMap ids;
  root_ = BuildViewLayout(services_.GetResourceManager(), "TransportControls_View", &ids);
  services_.AddCommandAttachment(this);
  services_.AddTransportListeners(this, this, this);
  services_.AddListeners(this, this, this);
}

TransportControls_View::~TransportControls_View() {
  services_.RemoveTransportListeners(this, this, this);
  services_.RemoveListeners(this, this, this);
  // The crossbar was joined only if SetUpControls got past its check for a layout, so setUp_
  // decides whether there is anything to leave.
  if (setUp_) services_.RemoveCrossbarListener(this);
  services_.RemoveCommandAttachment(this);
}

// Gathers the buttons and wires their handlers, then attaches the layout and brings the buttons to
// the present state. Stop and Record belong to the record controls view and are shared from there;
// without that view both entries stay empty. Without a layout nothing is set up at all.
void TransportControls_View::SetUpControls(const boost::intrusive_ptr<RecordControls_View>& recordControls) {
  if (!root_) return;
  centerControls_ = root_->UI_ChildGetFromID("ID_LAYOUTVIEW_CENTERCONTROLS");
  for (int b = 0; b < kButtonCount; ++b) {
    if (b == kStop || b == kRecord) {
      if (recordControls)
        buttons_[b] = b == kStop ? recordControls->GetStopButton() : recordControls->GetRecordButton();
    } else if (centerControls_) {
      // An id that is missing, or a node that is no picture button, leaves the entry null.
      buttons_[b].reset(dynamic_cast<yului::controls::UI_PictureButton*>(
          centerControls_->UI_ChildGetFromID(kButtons[b].id).get()));
    }
    // A button the layout lacks is left out everywhere.
    if (!buttons_[b]) continue;
    buttons_[b]->SetImageSupplyFunction(
        [this](yului::controls::UI_PictureSupplyMessage& message) { OnPictureSupply(message); });
    buttons_[b]->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) { OnControlChanged(message); });
    // The remote button opens in the position the stored property gives: 1 is down, any other
    // value is up.
    if (b == kRemoteRecord) remoteDown_ = remoteRecord_.Get() == 1;
  }
  root_->UI_Show(true);
  ChildPushBack(root_);
  // Earlier size changes returned before laying out the row, because centerControls_ was still
  // null, so the row gets its first layout here.
  UI_SizeChanged(UI_GetLocalRectF());
  services_.AddCrossbarListener(this);
  setUp_ = true;
  UpdateTooltips();
  // Both flags are read before the updates below, which derive the buttons' state from them.
  // Afterwards the project and device notifications keep them current.
  projectOpen_ = services_.IsProjectOpen();
  inputPresent_ = services_.HasVideoInput();
  UpdateLiveButtons();
  RefreshButtons();
  UI_Invalidate();
}

// Spreads the visible buttons over one row and narrows them by a common factor when the view is
// too small for their own widths. They are never widened beyond those widths.
void TransportControls_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  if (!root_ || !centerControls_) return;
  root_->UI_SetLocalRectF(localRect);
  // The layout's own row, left to right, with the widths it gave.
  std::vector<yului::ui::UI_Node*> row;
  // Hidden children are skipped, so they take no place and leave no gap in the row.
  for (const yului::ui::UI_NodeP& child : centerControls_->UI_GetChildren())
    if (child->UI_IsShown()) row.push_back(child.get());
  if (row.empty()) return;
  std::sort(row.begin(), row.end(), [](yului::ui::UI_Node* a, yului::ui::UI_Node* b) {
    return a->UI_GetLocalRectF(true).x < b->UI_GetLocalRectF(true).x;
  });
  // The widths are remembered because the loop at the end overwrites them. Measuring again on each
  // resize would start from already narrowed buttons, and the row could not grow back. They are
  // taken anew when the number of visible buttons changes.
  if (layoutWidths_.size() != row.size()) {
    layoutWidths_.clear();
    for (yului::ui::UI_Node* button : row) layoutWidths_.push_back(button->UI_GetLocalRectF(true).width);
  }
  yului::ui::RectF center = centerControls_->UI_GetLocalRectF(true);
  // Keeps the same margin on the right as on the left: a view 300 wide with the controls at x = 10
  // leaves 280. A view narrower than both margins gives 0, not a negative width.
  center.width = std::max(0.f, localRect.width - 2 * center.x);
  centerControls_->UI_SetLocalRectF(center);
  const float gap = 1, count = static_cast<float>(row.size());
  float natural = gap * (count - 1);
  for (float w : layoutWidths_) natural += w;
  // The gaps keep their size and just the buttons shrink. Three buttons of 20 with two gaps need
  // 62; in a width of 32 the scale is (32 - 2) / (62 - 2) = 0.5, so the buttons become 10 wide at
  // x = 0, 11 and 22 and end exactly at 32.
  const float scale = natural > center.width
                          ? std::max(0.f, center.width - gap * (count - 1)) / (natural - gap * (count - 1))
                          : 1.f;
  float x = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    yului::ui::RectF r = row[i]->UI_GetLocalRectF(true);
    r.x = x;
    r.width = layoutWidths_[i] * scale;
    row[i]->UI_SetLocalRectF(r);
    x += r.width + gap;
  }
  UI_Invalidate();
}

// Joins the localized tooltip with the current shortcut, so it has to run again whenever the
// shortcuts change. Stop answers to two commands and lists the keys of both.
void TransportControls_View::UpdateTooltips() {
  for (int b = 0; b < kButtonCount; ++b) {
    if (!buttons_[b]) continue;
    const std::u16string keys =
        b == kStop ? GetCommandsShortcutText({command::kRecordPlaybackStop, command::kTransportStop})
                   : GetCommandShortcutText(kButtons[b].command);
    buttons_[b]->UI_SetToolTip(Localize(kButtons[b].tooltip) + keys, kTooltipWidth);
  }
}

// ---- states ----

bool TransportControls_View::PlayerActive() {
  return services_.ActiveSource() == TransportServices::Source::kPlayer;
}

// Clip mode needs all three: the player as active source, a clip loaded in it and an open project.
bool TransportControls_View::ClipMode() { return PlayerActive() && services_.IsClipLoaded() && projectOpen_; }

// The control's own disabled flag is the one record of a button's state. IsEnabled reads it back
// for command enablement and for choosing pictures. Buttons missing from the layout are passed
// over.
void TransportControls_View::Enable(Button button, bool enabled) {
  if (buttons_[button]) buttons_[button]->UI_SetDisabled(!enabled);
}

// A missing button counts as disabled, which also disables the commands that depend on it.
bool TransportControls_View::IsEnabled(Button button) const {
  return buttons_[button] && !buttons_[button]->UI_IsDisabled();
}

// Remote record is the one button that stays down between clicks.
bool TransportControls_View::IsDown(Button button) const { return button == kRemoteRecord && remoteDown_; }

// Remote record, Record and View Source need an open project and a video input. The input comes
// from the cached inputPresent_, which the crossbar's arrival and loss notifications set.
void TransportControls_View::UpdateLiveButtons() {
  const bool live = projectOpen_ && inputPresent_;
  Enable(kRemoteRecord, live);
  Enable(kRecord, live);
  Enable(kViewSource, live);
}

// Recomputes the playback buttons, View Source and the marker text from the present state. Call it
// after changing the clip, its in and out points or the project flag, since it reads them.
void TransportControls_View::RefreshButtons() {
  UpdatePlaybackButtons(ClipMode());
  Enable(kViewSource, services_.HasVideoInput());
  UpdateCommentAtFrame();
}

void TransportControls_View::UpdatePlaybackButtons(bool clipMode) {
  for (Button b : {kPreviousFrame, kPlayPause, kNextFrame}) Enable(b, clipMode);
  UpdateNavigationButtons(clipMode);
  UpdateInOutButtons(clipMode);
  // What Stop would end depends on the source: an active player item while the player is shown, a
  // running recording otherwise.
  const bool stopApplies = PlayerActive() ? services_.IsPlayerItemActive() : services_.IsRecording();
  Enable(kStop, projectOpen_ && stopApplies);
}

// Without a clip to search, the four buttons simply follow clipMode. With one, each is enabled if
// there is a marker or alert to go to on its side of the current time.
void TransportControls_View::UpdateNavigationButtons(bool clipMode) {
  if (!clipMode || !currentClip_) {
    for (Button b : {kPreviousMarker, kPreviousAlert, kNextAlert, kNextMarker}) Enable(b, clipMode);
    return;
  }
  std::int64_t previous = 0, next = 0;
  // For markers, kInvalid reports that there is no neighbour on that side.
  currentClip_->GetUserDefectNeighbours(currentTime_, previous, next);
  Enable(kPreviousMarker, previous != kInvalid);
  Enable(kNextMarker, next != kInvalid);
  currentClip_->GetDefectNeighbours(currentTime_, previous, next);
  // Alerts are judged by comparing times, not by kInvalid. At time 100, neighbours at 80 and 100
  // enable Previous and disable Next, because an alert at the current time is not a place to go
  // to.
  Enable(kPreviousAlert, previous < currentTime_);
  Enable(kNextAlert, next > currentTime_);
}

// Setting points changes the clip, so it needs a clip whose GetEditable() is 0, that is no
// placeholder and no preview clip, and at most one selected clip. Going to the points and playing
// between them is ruled out just for the preview clip.
void TransportControls_View::UpdateInOutButtons(bool clipMode) {
  if (!clipMode || !currentClip_) {
    for (Button b : {kSetIn, kSetOut, kGoToIn, kGoToOut, kPlayInToOut}) Enable(b, false);
    return;
  }
  const bool preview = services_.GetPreviewClip() == currentClip_;
  const bool editable = currentClip_->GetEditable() == 0 && selectionCount_ <= 1 &&
                        currentClip_->GetStatus() != Placeholder && !preview;
  Enable(kSetIn, editable);
  Enable(kSetOut, editable);
  for (Button b : {kGoToIn, kGoToOut, kPlayInToOut}) Enable(b, !preview);
}

// Looks for a comment marker at the current time and shows its text in the status line. It needs
// exactly one selected clip, so CurrentClipChanged switches it off for a clip without media by
// setting the count to 0.
void TransportControls_View::UpdateCommentAtFrame() {
  std::u16string text;
  markerAtFrame_ = projectOpen_ && PlayerActive() && currentClip_ && selectionCount_ == 1 &&
                   currentClip_->FindUserDefectAt(currentTime_, text);
  // A hover owns the status line while it lasts.
  if (hoverState_ != 0) return;
  // The marker's text stays for 10 seconds. Leaving a marker clears the stored text but posts
  // nothing, so a message already shown runs out by itself.
  if (markerAtFrame_) {
    commentText_ = text;
    ShowCommentText(10.0);
  } else {
    commentText_.clear();
  }
}

// ---- commands ----

bool TransportControls_View::DoCommand(zul::uisupport::CommandID command) {
  // Record works even while a text field has the keys.
  if (command == command::kRecordPlaybackRecord) {
    Record();
    return true;
  }
  // With the keys in a text field, the other commands are reported as not handled.
  if (services_.TextFieldHasFocus()) return false;
  switch (command) {
    case command::kRecordPlaybackStop:
    case command::kTransportStop:
      Stop();
      break;
    case command::kRecordPlaybackPlayPause:
      PlayPause();
      break;
    case command::kRecordPlaybackPreviousFrame:
      services_.StepBackOneFrame();
      break;
    case command::kRecordPlaybackNextFrame:
      services_.StepForwardOneFrame();
      break;
    case command::kRecordPlaybackJumpToBeginning:
      services_.SeekPlayerToStart();
      break;
    case command::kRecordPlaybackJumpToEnd:
      services_.SeekPlayerToEnd();
      break;
    case command::kRecordPlaybackPreviousAlert:
      PreviousAlert();
      break;
    case command::kRecordPlaybackNextAlert:
      NextAlert();
      break;
    case command::kFieldMonitorSlaveRecording:
      ToggleRemoteRecord();
      break;
    case command::kRecordPlaybackAddCommentMarker:
      // The check is repeated here because the command counts as handled either way; when no
      // marker can be added it does nothing.
      if (CanAddCommentMarker()) AddCommentMarker();
      break;
    case command::kRecordPlaybackNextComment:
      NextMarker();
      break;
    case command::kRecordPlaybackPreviousComment:
      PreviousMarker();
      break;
    case command::kRecordPlaybackSetInPoint:
      SetIn();
      break;
    case command::kRecordPlaybackSetOutPoint:
      SetOut();
      break;
    case command::kRecordPlaybackGoToInPoint:
      GoTo(true);
      break;
    case command::kRecordPlaybackGoToOutPoint:
      GoTo(false);
      break;
    case command::kRecordPlaybackClearInPoint:
      ClearIn();
      break;
    case command::kRecordPlaybackClearOutPoint:
      ClearOut();
      break;
    case command::kRecordPlaybackClearInOutPoints:
      // Clears both points before a single refresh, where ClearIn and ClearOut would refresh
      // twice.
      if (currentClip_) {
        currentClip_->ClearVideoInPoint();
        currentClip_->ClearVideoOutPoint();
        RefreshButtons();
      }
      break;
    case command::kRecordPlaybackPlayInToOutPoint:
      PlayInToOut();
      break;
    case command::kRecordPlaybackPlayCTIToOutPoint:
      PlayToOut();
      break;
    default:
      return false;
  }
  return true;
}

// The return value says whether the command belongs to this view, and `enabled` carries the
// answer. Commands with a button take that button's state; jumping to the beginning or end follows
// the step buttons. The clear, add marker, marker and alert commands ask the clip instead.
bool TransportControls_View::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                                 std::u16string&) {
  const std::int64_t f = frameDuration_, t = currentTime_;
  switch (command) {
    case command::kRecordPlaybackRecord:
      enabled = IsEnabled(kRecord);
      return true;
    case command::kRecordPlaybackStop:
    case command::kTransportStop:
      enabled = IsEnabled(kStop);
      return true;
    case command::kRecordPlaybackPlayPause:
      enabled = IsEnabled(kPlayPause);
      return true;
    case command::kFieldMonitorSlaveRecording:
      enabled = IsEnabled(kRemoteRecord);
      return true;
    case command::kRecordPlaybackPreviousFrame:
    case command::kRecordPlaybackJumpToBeginning:
      enabled = IsEnabled(kPreviousFrame);
      return true;
    case command::kRecordPlaybackNextFrame:
    case command::kRecordPlaybackJumpToEnd:
      enabled = IsEnabled(kNextFrame);
      return true;
    case command::kRecordPlaybackSetInPoint:
      enabled = IsEnabled(kSetIn);
      return true;
    case command::kRecordPlaybackSetOutPoint:
      enabled = IsEnabled(kSetOut);
      return true;
    case command::kRecordPlaybackGoToInPoint:
      enabled = IsEnabled(kGoToIn);
      return true;
    case command::kRecordPlaybackGoToOutPoint:
      enabled = IsEnabled(kGoToOut);
      return true;
    case command::kRecordPlaybackPlayInToOutPoint:
    case command::kRecordPlaybackPlayCTIToOutPoint:
      enabled = IsEnabled(kPlayInToOut);
      return true;
    // Clearing needs a point that is set, so this looks at the clip itself and not at the Set In
    // button.
    case command::kRecordPlaybackClearInPoint:
      enabled = currentClip_ && currentClip_->GetVideoInPoint() != kInvalid;
      return true;
    case command::kRecordPlaybackClearOutPoint:
      enabled = currentClip_ && currentClip_->GetVideoOutPoint() != kInvalid;
      return true;
    case command::kRecordPlaybackClearInOutPoints:
      enabled = currentClip_ &&
                (currentClip_->GetVideoInPoint() != kInvalid || currentClip_->GetVideoOutPoint() != kInvalid);
      return true;
    case command::kRecordPlaybackAddCommentMarker:
      enabled = CanAddCommentMarker();
      return true;
    case command::kRecordPlaybackNextComment:
    case command::kRecordPlaybackPreviousComment:
    case command::kRecordPlaybackNextAlert:
    case command::kRecordPlaybackPreviousAlert:
      // Set first, so that a missing clip or a live source leaves the command disabled while still
      // claiming it as this view's own.
      enabled = false;
      if (!currentClip_ || !PlayerActive()) return true;
      if (command == command::kRecordPlaybackNextComment)
        enabled = currentClip_->GetNextUserDefectTime(t + f) != kInvalid;
      if (command == command::kRecordPlaybackPreviousComment)
        enabled = currentClip_->GetPreviousUserDefectTime(t - f) != kInvalid;
      // The same test as in NextAlert, one frame ahead of the current time, so the command is
      // enabled exactly when it would seek. The previous alert below mirrors PreviousAlert.
      if (command == command::kRecordPlaybackNextAlert)
        enabled = currentClip_->GetNextDefectTime(t + f) > t + f;
      if (command == command::kRecordPlaybackPreviousAlert)
        enabled = currentClip_->GetPreviousDefectTime(t - f) < t - f;
      return true;
    default:
      return false;
  }
}

// Refuses a second marker at the same time, as well as placeholders, several selected clips and
// clips whose GetEditable() is not 0.
bool TransportControls_View::CanAddCommentMarker() {
  if (!currentClip_) return false;
  std::u16string text;
  return !currentClip_->FindUserDefectAt(currentTime_, text) && currentClip_->GetEditable() == 0 &&
         selectionCount_ <= 1 && currentClip_->GetStatus() != Placeholder;
}

// Adds an empty note to the current clip as one undo step. It does its own checks for a clip and
// for an existing marker, since OnCommentMarkerActivate calls it without CanAddCommentMarker.
void TransportControls_View::AddCommentMarker() {
  if (!currentClip_) return;
  const CClipInfoPtr clip = currentClip_;
  const bool stamped = clip->IsTimestampedPlaceholder();
  std::int64_t t = currentTime_;
  // A timestamped placeholder takes the marker's time from its creation time and the clock, not
  // from the player's position. Seconds are turned into ticks, so 2.5 seconds become 2.5 *
  // kTicksPerSecond.
  if (stamped)
    t = static_cast<std::int64_t>(CClipInfo::SecondsFromNow(clip->GetCreationTime()) *
                                  static_cast<double>(yulmediatypes::kTicksPerSecond));
  std::u16string existing;
  if (clip->FindUserDefectAt(t, existing)) return;
  // Player times are moved onto the frame grid of the clip's own rate. Clock times of a
  // timestamped placeholder are kept as they are.
  if (!stamped)
    t = yulmediatypes::AlignToFrame(t, yulmediatypes::FrameRate::Create(clip->GetFrameDuration()));
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(
      Localize("$$$/UndoRedo/ClipEvent/TransportControlsView/AddCommentMarker=Add Comment Marker"));
  undo->Execute(new UndoRedoClipAddUserNote(nullptr, clip, t, u""));
  undo->EndUndoGroup();
  services_.LogUsageEvent("Metadata", "Comment Markers", "Add Marker");
  // Looks up the current time again, so a marker added there shows in the status line without
  // waiting for the next time change.
  UpdateCommentAtFrame();
}

void TransportControls_View::Record() { services_.StartRecording(0); }

// A running recording comes first: it is stopped and the method returns, leaving the player and
// the view alone. Otherwise the player stops and the monitor goes back to the live source.
void TransportControls_View::Stop() {
  if (services_.IsRecording()) {
    services_.StopRecordingForReason(0, false);
    return;
  }
  services_.StopPlayer();
  services_.ViewLiveSource();
}

void TransportControls_View::PlayPause() {
  services_.NotifyPlaybackRequested();
  // kInvalid for both arguments names no start and no end, unlike PlayToOut, which passes an end.
  services_.TogglePlayback(kInvalid, kInvalid);
}

// Searches from one frame before the current time, so the alert being looked at is not found
// again. With time 100 and a frame of 10 the search starts at 90: a result of 70 is sought, while
// a result of 90 or later means no seek.
void TransportControls_View::PreviousAlert() {
  if (!currentClip_) return;
  const std::int64_t from = currentTime_ - frameDuration_;
  const std::int64_t p = currentClip_->GetPreviousDefectTime(from);
  if (p < from) services_.SeekPlayer(p);
}

// Mirrors PreviousAlert, searching from one frame ahead and seeking if the result lies beyond
// that.
void TransportControls_View::NextAlert() {
  if (!currentClip_) return;
  const std::int64_t from = currentTime_ + frameDuration_;
  const std::int64_t n = currentClip_->GetNextDefectTime(from);
  if (n > from) services_.SeekPlayer(n);
}

// Markers report a missing neighbour as kInvalid, so that is the test here, where alerts compare
// times.
void TransportControls_View::PreviousMarker() {
  if (!currentClip_) return;
  const std::int64_t p = currentClip_->GetPreviousUserDefectTime(currentTime_);
  if (p != kInvalid) services_.SeekPlayer(p);
}

void TransportControls_View::NextMarker() {
  if (!currentClip_) return;
  const std::int64_t n = currentClip_->GetNextUserDefectTime(currentTime_);
  if (n != kInvalid) services_.SeekPlayer(n);
}

void TransportControls_View::SetIn() {
  if (!currentClip_) return;
  const std::int64_t out = currentClip_->GetVideoOutPoint();
  // Keeps the in point from lying after the out point. With out at 500 and the player at 600, the
  // out point is cleared before 600 becomes the in point; at exactly 500 both stay.
  if (out != kInvalid && currentTime_ > out) currentClip_->ClearVideoOutPoint();
  currentClip_->SetVideoInPoint(currentTime_);
  RefreshButtons();
}

void TransportControls_View::SetOut() {
  if (!currentClip_) return;
  const std::int64_t in = currentClip_->GetVideoInPoint();
  // The reverse of SetIn: an in point later than the new out point is cleared first.
  if (in != kInvalid && currentTime_ < in) currentClip_->ClearVideoInPoint();
  currentClip_->SetVideoOutPoint(currentTime_);
  RefreshButtons();
}

void TransportControls_View::ClearIn() {
  if (!currentClip_) return;
  currentClip_->ClearVideoInPoint();
  // The refresh brings the in and out buttons into line with the changed clip.
  RefreshButtons();
}

void TransportControls_View::ClearOut() {
  if (!currentClip_) return;
  currentClip_->ClearVideoOutPoint();
  RefreshButtons();
}

void TransportControls_View::GoTo(bool in) {
  if (!currentClip_) return;
  // The seek is silent, and the flag is left as it was.
  const bool audio = services_.GetScrubAudio();
  services_.SetScrubAudio(false);
  // A point that is not set falls back to the matching end of the clip: the start for in, the end
  // for out.
  const std::int64_t point = in ? currentClip_->GetVideoInPoint() : currentClip_->GetVideoOutPoint();
  if (point != kInvalid)
    services_.SeekPlayer(point);
  else if (in)
    services_.SeekPlayerToStart();
  else
    services_.SeekPlayerToEnd();
  services_.SetScrubAudio(audio);
}

void TransportControls_View::PlayInToOut() {
  if (!currentClip_) return;
  const std::int64_t in = currentClip_->GetVideoInPoint(), out = currentClip_->GetVideoOutPoint();
  // Unset points widen the range to the clip's edge, so a clip with neither plays from 0 to its
  // duration.
  services_.PlayRange(in != kInvalid ? in : 0, out != kInvalid ? out : currentClip_->GetDuration());
}

void TransportControls_View::PlayToOut() {
  if (!currentClip_) return;
  const std::int64_t out = currentClip_->GetVideoOutPoint();
  const std::int64_t end = out != kInvalid ? out : currentClip_->GetDuration();
  // Playing continues from the current time while that lies before the end, and starts over at 0
  // otherwise. With the out point at 500, time 300 passes (kInvalid, 500) and time 500 passes (0,
  // 500).
  services_.TogglePlayback(currentTime_ < end ? kInvalid : 0, end);
}

// Flips the stored property and takes the button's position from it again. Any value other than 0
// turns to 0. The repaint is needed because PictureName draws the button by remoteDown_.
void TransportControls_View::ToggleRemoteRecord() {
  remoteRecord_ = remoteRecord_.Get() == 0 ? 1u : 0u;
  remoteDown_ = remoteRecord_.Get() == 1;
  if (buttons_[kRemoteRecord]) buttons_[kRemoteRecord]->UI_Invalidate();
}

void TransportControls_View::OnControlChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(message.GetNode().get());
  if (button == nullptr) return;
  // The sender is matched by pointer, since one handler serves all the buttons. A button not in
  // the list leaves -1 and falls through to the default case.
  int which = -1;
  for (int b = 0; b < kButtonCount; ++b)
    if (buttons_[b].get() == button) which = b;
  switch (which) {
    case kPlayPause:
      PlayPause();
      break;
    case kPreviousFrame:
      services_.StepBackOneFrame();
      break;
    case kNextFrame:
      services_.StepForwardOneFrame();
      break;
    case kRemoteRecord:
      ToggleRemoteRecord();
      break;
    case kRecord:
      Record();
      break;
    case kStop:
      // Checked before Stop(), because Stop() itself asks for the live source and the player might
      // no longer be the active one.
      if (PlayerActive()) services_.LogUsageEvent("Field Monitor", "View Live Camera", "Stop Button");
      Stop();
      break;
    case kPreviousAlert:
      PreviousAlert();
      break;
    case kNextAlert:
      NextAlert();
      break;
    case kPreviousMarker:
      PreviousMarker();
      break;
    case kNextMarker:
      NextMarker();
      break;
    case kViewSource:
      // With the live source already shown, there is nothing to switch and nothing to log.
      if (PlayerActive()) {
        services_.LogUsageEvent("Field Monitor", "View Live Source", "View Source Button");
        services_.ViewLiveSource();
      }
      break;
    case kSetIn:
      SetIn();
      break;
    case kSetOut:
      SetOut();
      break;
    case kGoToIn:
      GoTo(true);
      break;
    case kGoToOut:
      GoTo(false);
      break;
    case kPlayInToOut:
      PlayInToOut();
      break;
    default:
      break;
  }
}

// Builds the resource name from the base, the state and the icon type. An enabled Stop button held
// down with a nonzero icon type gives "P_StopRecord_16x17_R_D". A disabled button gets "_N" even
// if pressed, and remote record gets "_R" while it is down and enabled.
std::string TransportControls_View::PictureName(Button button, std::uint32_t stateFlags, int iconType) const {
  std::string name;
  if (button == kPlayPause)
    name = playing_ == 0 ? "P_Play_16x13" : playing_ == 1 ? "P_Pause_16x13" : "";
  else if (button >= 0 && button < kButtonCount)
    name = kButtons[button].picture;
  const bool pressed =
      (stateFlags & yului::controls::UI_PictureSupplyMessage::kPressed) != 0 || IsDown(button);
  name += pressed && IsEnabled(button) ? "_R" : "_N";
  if (iconType != 0) name += "_D";
  return name;
}

// Picks the image each time the control asks for one, so a state change needs just a repaint to
// show. Without a cache or a resource manager the message is left without an image.
void TransportControls_View::OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message) {
  auto* button = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(message.GetNode().get());
  if (button == nullptr) return;
  int which = kButtonCount;
  for (int b = 0; b < kButtonCount; ++b)
    if (buttons_[b].get() == button) which = b;
  const std::string name =
      PictureName(static_cast<Button>(which), message.GetStateFlags(), yului::ui::GetIconType());
  yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = services_.GetResourceManager();
  if (cache != nullptr && resources != nullptr) message.SetImage(cache->GetImage(resources, nullptr, name));
}

// ---- notifications ----

void TransportControls_View::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) {
  RefreshButtons();
}

void TransportControls_View::OnDeviceArrived(kelvra::mezzanine::Crossbar*) {
  // The flag is set from the event itself, and UpdateLiveButtons reads it, so it has to change
  // first.
  inputPresent_ = true;
  UpdateLiveButtons();
}

void TransportControls_View::OnVideoInputLost(kelvra::mezzanine::Crossbar*) {
  inputPresent_ = false;
  UpdateLiveButtons();
}

void TransportControls_View::PlaybackStarted(App*) {
  // Starts and stops during scrubbing are ignored, so the play/pause picture keeps its state while
  // the user drags.
  if (services_.IsScrubbing()) return;
  playing_ = 1;
  UpdatePlaybackButtons(true);
  UI_Invalidate();
}

void TransportControls_View::PlaybackStopped(App*) {
  if (services_.IsScrubbing()) return;
  playing_ = 0;
  // The time may have moved while playing, so the neighbours are searched again from where the
  // player stopped.
  if (PlayerActive() && selectionCount_ == 1) UpdateNavigationButtons(true);
  UI_Invalidate();
}

void TransportControls_View::RecordingStarted(App*, std::uint32_t) {
  UpdateCommentAtFrame();
  // The event itself decides Stop here, without the checks of UpdatePlaybackButtons.
  Enable(kStop, true);
}

void TransportControls_View::RecordingStopped(App*) {
  UpdateCommentAtFrame();
  Enable(kStop, false);
}

void TransportControls_View::ProjectClosing(App*) {
  projectOpen_ = false;
  RefreshButtons();
  // Must follow RefreshButtons, which sets View Source from the input alone. This call adds the
  // project condition, so closing a project disables the button even with a camera connected.
  UpdateLiveButtons();
}

void TransportControls_View::ProjectLoaded(App*, qd::property::IPropertySet*) {
  projectOpen_ = true;
  RefreshButtons();
  UpdateLiveButtons();
}

void TransportControls_View::CurrentTime(App*, std::int64_t playerPosition, std::int64_t) {
  // Repeated reports of the same position end here, so a resting player causes no searches or
  // repaints. The live time is not used by this view.
  if (playerPosition == currentTime_) return;
  currentTime_ = playerPosition;
  // While recording, the status line is left alone; the player's buttons below are still updated.
  if (!services_.IsRecording()) {
    UpdateCommentAtFrame();
    UI_Invalidate();
  }
  if (PlayerActive()) {
    UpdateNavigationButtons(true);
    UpdateInOutButtons(true);
  }
}

// Stores the new clip before refreshing, since the button rules read it. A clip without its media
// file is still kept as current, but its count of 0 turns off the marker text, and frameDuration_
// keeps its earlier value.
void TransportControls_View::CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t count) {
  if (clip) {
    // A clip whose media file is missing (or empty) counts as none selected.
    if (clip->MediaFileExists(clip->GetMediaFilePath(), true))
      frameDuration_ = clip->GetFrameDuration();
    else
      count = 0;
  }
  currentClip_ = clip;
  selectionCount_ = count;
  RefreshButtons();
}

void TransportControls_View::CommentMarkersChanged(App*, CClipInfoPtr) { UpdateCommentAtFrame(); }

void TransportControls_View::KeyboardShortcutsChanged(App*) { UpdateTooltips(); }

// ---- the peak strip's comment markers ----

namespace {
// The pointer has to rest on a marker this long before its text appears, so passing over the strip
// shows nothing.
constexpr double kHoverSeconds = 0.2;
constexpr int kCautionText = 3;  // amber
}  // namespace

// Starts the wait for a marker's text. hoverState_ is 0 without a hover, 1 while the timer runs
// and 2 once the text is shown; anything but 0 keeps UpdateCommentAtFrame from replacing the text.
void TransportControls_View::OnCommentMarkerHover(const kelvra::mezzanine::PeakStripMark* mark) {
  commentText_ = mark != nullptr ? mark->note : std::u16string();
  hoverState_ = 1;
  UI_InstallTimer(kHoverSeconds, hoverTimerId_);
}

// Acts on this view's own timer and just while a hover is waiting. The timer is removed at once,
// so the text is posted a single time per hover.
void TransportControls_View::UI_DoTimerNotify(std::uint32_t id) {
  if (id != hoverTimerId_ || hoverState_ != 1) return;
  UI_RemoveTimer(hoverTimerId_);
  ShowCommentText(-1.0);
  hoverState_ = 2;
}

// What to undo depends on how far the hover got: in state 1 the timer is still pending and nothing
// was shown, in state 2 the text stands in the status line and has to be cleared.
void TransportControls_View::OnCommentMarkerHoverEnd() {
  const int was = hoverState_;
  hoverState_ = 0;
  if (was == 1) UI_RemoveTimer(hoverTimerId_);
  if (was == 2) services_.PostStatusMessage(u"", 0, 1, true);
}

void TransportControls_View::OnCommentMarkerActivate(const kelvra::mezzanine::PeakStripMark*) {
  // Adding by activation works with the player shown and not playing. The new marker goes to the
  // player's current time; the mark passed in is not used.
  if (!PlayerActive() || playing_ != 0) return;
  AddCommentMarker();
  services_.LogUsageEvent("Metadata", "Comment Markers", "Double Clicked");
}

void TransportControls_View::ShowCommentText(double seconds) {
  services_.PostStatusMessage(u"", 0, 1, true);
  const std::u16string text =
      commentText_.empty()
          ? Localize("$$$/App/UserMessages/CommentMarkers/EmptyCommentMarker=[Empty Comment Marker]")
          : commentText_;
  services_.PostStatusMessage(text, seconds, kCautionText, false);
  // A timed text is followed by an empty message. For a hover (-1.0) none is posted, and
  // OnCommentMarkerHoverEnd does the clearing.
  if (seconds != -1.0) services_.PostStatusMessage(u"", 0, 1, false);
}

}  // namespace kelvra::ui
