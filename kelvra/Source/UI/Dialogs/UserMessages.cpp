/*
 * Builds a dialog from an XML layout resource and lets the user pick a message by number from a
 * popup. The constructor loads the layout into a node tree, then localises the message table and
 * looks up the controls by id. Choosing a popup entry turns its number back into an index,
 * assembles the matching text and sends it both to the static text and to the status line. The
 * table's order, the popup's entry count and the cases in EntryText depend on one another, so they
 * must change together.
 */
#include "Source/UI/Dialogs/UserMessages.h"

#include "model/Localize.h"
#include "yulcore/CheckedCast.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

// The position in this table is the message's index, and EntryText refers to positions by number.
// Inserting, removing or moving a line shifts its special cases: 14 is the still-capture text, 29
// to 32 are the two disk-space pairs and 33 is the last text.
const char* const kMessages[] = {
    "$$$/App/UserMessages/ClipComment/DiscontinuityWarningMsg=Clip spawned from \"^1\" due to a "
    "discontinuity in "
    "the HDV video stream.",
    "$$$/App/UserMessages/ClipInfo/SaveMetadataFailedMsg=Save metadata failed for clip \"^1\".",
    "$$$/App/UserMessages/ClipInfo/SaveMetadataFailedTitle=Error occurred",
    "$$$/App/UserMessages/CommentMarkers/EmptyCommentMarker=[Empty Comment Marker]",
    "$$$/App/UserMessages/DeleteClip/InvalidSelectionMsgTitle=Invalid clip selection",
    "$$$/App/UserMessages/DeviceMgmt/CaptureTimeCodeLostError=Timecode was lost from external source.",
    "$$$/App/UserMessages/DeviceMgmt/CaptureTimeCodeRegained=Timecode was regained from external source.",
    "$$$/App/UserMessages/DeviceMgmt/MPEGThrottleNoBFrames=Changing HDV Live Monitoring settings to improve "
    "performance.",
    "$$$/App/UserMessages/DeviceMgmt/NoVideoInputFoundError=No video input available.",
    "$$$/App/UserMessages/DeviceMgmt/VerboseNoVideoInputFoundError=No video input found.",
    "$$$/App/UserMessages/DeviceMgmt/VideoInputAddedMsg=New video input found.  Selecting new device.",
    "$$$/App/UserMessages/DeviceMgmt/VideoInputLostError=Video input lost. Check your camera's connection "
    "and "
    "power.",
    "$$$/App/UserMessages/ExportProjectAsCSV/ExportSucceeded=Export as CSV file succeeded",
    "$$$/App/UserMessages/GrabStill/GrabFailed=Capture of still image failed.",
    "$$$/App/UserMessages/GrabStill/GrabSucceeded=Still captured to: ",
    "$$$/App/UserMessages/Recording/Recording12BitAudio=Camera audio is set to 12 bit. Two channels will "
    "record "
    "properly, but the audio may play too fast in Kelvra.",
    "$$$/App/UserMessages/Recording/RecordingCantCreateClip=An unknown system error is preventing the "
    "creation of "
    "a new clip.",
    "$$$/App/UserMessages/Recording/RecordingCantStart=No video source.",
    "$$$/App/UserMessages/Recording/RecordingEnded=Recording Stopped",
    "$$$/App/UserMessages/Recording/RecordingEndedSlave=Recording Stopped from the Camera",
    "$$$/App/UserMessages/Recording/RecordingStarted=Recording Started",
    "$$$/App/UserMessages/Recording/RecordingStartedSlaveMode=Recording Started from the Camera",
    "$$$/App/UserMessages/Recording/UnknownDeviceName=Unknown Device Name",
    "$$$/App/UserMessages/RecordingBuffer/BufferWarning1=Buffering. Hard drive too slow. ",
    "$$$/App/UserMessages/RecordingBuffer/BufferWarning2=RAM Buffer 50% full. ",
    "$$$/App/UserMessages/RecordingBuffer/BufferWarning3=Warning: RAM Buffer 80% full. ",
    "$$$/App/UserMessages/RecordingBuffer/BufferWarning4=ALERT: RAM Buffer Full. At risk of dropping "
    "frames. ",
    "$$$/App/UserMessages/SaveSubproject/SaveSubprojectSucceeded=Subproject saved successfully.",
    "$$$/App/UserMessages/ShotList/ShotListCantCreateClip=An unknown system error is preventing the creation "
    "of a "
    "new clip.",
    "$$$/App/UserMessages/SystemSurvey/DiskAlmostFullWarning1=Warning: Disk space below ",
    "$$$/App/UserMessages/SystemSurvey/DiskAlmostFullWarning2= MB.",
    "$$$/App/UserMessages/SystemSurvey/DiskFullWarning1=Disk Full! Disk space below Stop threshold. ",
    "$$$/App/UserMessages/SystemSurvey/DiskFullWarning2= MB remaining.",
    "$$$/App/UserMessages/Project/AnalyzingClipCantPlayWarning=The clip cannot be played while generating "
    "alerts "
    "and audio peaks.",
};

// A node of the layout by id: null when the layout has none, the toolkit's
// "Invalid type conversion." error when it is of another class.
template <class T>
boost::intrusive_ptr<T> Find(const yului::ui::UI_NodeMap& nodes, const std::string& id) {
  auto it = nodes.find(id);
  return it == nodes.end() ? nullptr : yulcore::utility::CheckedCast<T>(it->second);
}

}  // namespace

UserMessages::UserMessages(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize("$$$/UserMessages/Title=Localization Testing"), {}, {}, false, parent) {
  SetDialogName("UserMessages");
  std::vector<std::uint8_t> layout;
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  // When there is no resource manager or the layout does not load, root_ stays null. The later
  // steps test for that, so the dialog is then built without controls.
  if (resources != nullptr && resources->LoadResource("UserMessages", "xml", layout)) {
    yului::ui::UI_NodeBuilder builder(layout, "UserMessages");
    root_ = builder.Build(supplier, &nodes_);
  }
  if (root_) {
    // The dialog takes its content size from the layout, whose own offset is dropped so that it
    // starts at the top left corner.
    yului::ui::RectF r = root_->UI_GetLocalRectF(true);
    root_->UI_SetLocalRectF({0, 0, r.width, r.height});
    SetContentSize(r.width, r.height);
  }
  // Must come after Build, because the controls are looked up in the node map that Build fills.
  FillMessages();
  if (root_) {
    ChildPushBack(root_);
    root_->UI_Show(true);
  }
}

void UserMessages::FillMessages() {
  messages_.clear();
  // The texts are filled in before the check for a layout, so GetMessages and EntryText work even
  // when there are no controls.
  for (const char* key : kMessages) messages_.push_back(Localize(key));
  if (!root_) return;
  text_ = Find<yului::controls::UI_StaticText>(nodes_, "ID_TEXT_MESSAGE");
  popup_ = Find<yului::controls::UI_Popup>(nodes_, "ID_POPUP_MESSAGE");
  if (popup_) {
    // Two entries each join a pair of texts, so there are two fewer entries
    // than messages.
    popup_->DeleteAllItems();
    // With 34 messages the last n is 31, since 31 + 3 = 34, which gives entries 0 to 31. Adding to
    // n instead of subtracting from the size keeps the unsigned arithmetic from wrapping on a
    // short list.
    for (std::size_t n = 0; n + 3 <= messages_.size(); ++n)
      popup_->AddItem(yulcore::ToUTF16(std::to_string(n)));
    // The handler holds a plain pointer to this dialog, so it must not run after the dialog is
    // gone.
    popup_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& m) { OnMessageChosen(m); });
  }
  ok_ = Find<yului::controls::UI_TextButton>(nodes_, "ID_BTN_OK");
  if (ok_) {
    ok_->SetWantsKeyboardFocus(true);
    ok_->UI_Show(true);
    SetButtons(ok_, nullptr);
  }
}

// Maps a popup entry to its text. Up to 28 the entry equals the message index; after that each
// joined pair uses up two messages, so entry 30 starts at message 31 and entry 31 is message 33.
std::u16string UserMessages::EntryText(int entry) const {
  // The index is not checked here; the cases below rely on the full table having been loaded.
  auto message = [this](int n) { return messages_[static_cast<std::size_t>(n)]; };
  switch (entry) {
    case 14:
      return message(14) + u"<SomeFileName>";
    case 29:
      // Gives "Warning: Disk space below <SomeNumber> MB." in the English text; the spaces around
      // the number belong to the messages themselves.
      return message(29) + u"<SomeNumber>" + message(30);
    case 30:
      return message(31) + u"<SomeNumber>" + message(32);
    case 31:
      return message(33);
    default:
      // Any other number, including -1 for no choice, gives an empty text. The ^1 in messages 0
      // and 1 is not filled in here.
      return entry >= 0 && entry <= 28 ? message(entry) : std::u16string();
  }
}

void UserMessages::OnMessageChosen(const yului::controls::UI_ControlChangedMessage& message) {
  if (message.GetNode().get() != popup_.get()) return;
  std::string number = yulcore::ToUTF8(popup_->GetValueString());
  // The entries are plain decimal numbers, so the value converts straight back to the entry index.
  // An empty value becomes -1, which clears the shown text and posts an empty one.
  int entry = number.empty() ? -1 : std::atoi(number.c_str());
  std::u16string text = EntryText(entry);
  if (text_) text_->SetValue(text);
  notification_->PostMessage(text, 0, CUserNotification::kOrdinary, 0, false);
}

void UserMessages::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_Dialog::UI_SizeChanged(localRect);
  // Keeps the layout filling the dialog as it is resized; without a layout there is nothing to
  // stretch.
  if (root_) root_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
}

}  // namespace kelvra::ui
