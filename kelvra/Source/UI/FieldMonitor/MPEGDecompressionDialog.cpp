/*
 * Edits two MPEG decoding preferences through a pair of popups tied to their keys in the
 * application's property set. The constructor reads both keys, builds the layout, fills the popups
 * and then registers for changes, so notifications arrive at finished controls. A choice travels
 * from popup to key, and the notification brings the key's value back to the popup. OnPostClose
 * decides from the response whether the keys stay as they are or return to the saved values.
 */
#include "Source/UI/FieldMonitor/MPEGDecompressionDialog.h"

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"

namespace kelvra::ui {

namespace {

using appProps::DefaultUInt32;
using yului::controls::UI_Popup;

// Every key of a set.
constexpr std::uint32_t kAllKeys = 2;

constexpr char kCategory[] = "Field Monitor";
constexpr char kAction[] = "MPEG Decompression";

// Usage log text for a frames value, which is also the popup's item index: 1 gives "MPEG Frames
// I+P". A value above 2 gives an empty label, not a null pointer.
const char* FramesLabel(std::uint32_t frames) {
  switch (frames) {
    case 0:
      return "MPEG Frames All";
    case 1:
      return "MPEG Frames I+P";
    case 2:
      return "MPEG Frames I Only";
    default:
      return "";
  }
}

}  // namespace

MPEGDecompressionDialog::MPEGDecompressionDialog(yului::drawbot::SupplierInterface* supplier,
                                                 yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize("$$$/MPEGDecompressionDialog/Title=HDV Live Monitoring"), {0, 0},
                {220, 132}, false, parent, true, false, true, true, 0),
      resolution_(QDGetAtom("MPEGDecompResolution"), DefaultUInt32("MPEGDecompResolution"),
                  appProps->application.Get()),
      framesDisplayed_(QDGetAtom("MPEGDecompFramesDisplayed"), DefaultUInt32("MPEGDecompFramesDisplayed"),
                       appProps->application.Get()),
      // Both values are kept for Cancel, whether or not the layout has their popups.
      savedResolution_(resolution_.Get()),
      savedFramesDisplayed_(framesDisplayed_.Get()) {
  root_ = layoutdialog::Build(*this, "MPEGDecompSettings", nodes_);
  SetUpControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
  listened_ = appProps->application.Get();
  if (listened_ != nullptr) {
    // The reference keeps the set alive until the destructor has unregistered the dialog from it.
    listened_->AddRef();
    listened_->Advise(this, 0, 0, kAllKeys);
  }
}

// Unregisters before giving up the reference, since that release may be the last one.
MPEGDecompressionDialog::~MPEGDecompressionDialog() {
  if (listened_ != nullptr) {
    listened_->Unadvise(this, 0, kAllKeys);
    listened_->Release();
  }
}

void MPEGDecompressionDialog::SetUpControls() {
  if (!root_) return;
  auto handler = [this](const yului::controls::UI_ControlChangedMessage& m) { OnPopupChanged(m); };
  const auto pair = [&](const char* labelId, const char* popupId, UInt& key,
                        boost::intrusive_ptr<yului::controls::UI_StaticText>& label,
                        boost::intrusive_ptr<UI_Popup>& popup) {
    label = FindControl<yului::controls::UI_StaticText>(nodes_, labelId);
    if (label) label->UI_Show(true);
    popup = FindControl<UI_Popup>(nodes_, popupId);
    if (!popup) return;
    // The value goes in before the handler is attached, so this first fill cannot come back
    // through OnPopupChanged as a user's choice.
    popup->SetValue(static_cast<int>(key.Get()));
    popup->NotifyWhenChanged(handler);
    popup->SetWantsKeyboardFocus(true);
    popup->UI_Show(true);
  };
  pair("ID_STATIC_RESOLUTION_LABEL", "ID_POPUP_RESOLUTION", resolution_, resolutionLabel_, resolutionPopup_);
  pair("ID_STATIC_FRAMES_DISPLAYED_LABEL", "ID_POPUP_FRAMES_DISPLAYED", framesDisplayed_, framesLabel_,
       framesPopup_);
  layoutdialog::SetUpButtons(*this, nodes_);
}

void MPEGDecompressionDialog::OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto popup = MessageControl<UI_Popup>(message);
  // A negative value is no item; cast to unsigned, -1 would be stored as 4294967295.
  if (!popup || popup->GetValue() < 0) return;
  const auto item = static_cast<std::uint32_t>(popup->GetValue());
  if (popup == resolutionPopup_) resolution_ = item;
  if (popup == framesPopup_) framesDisplayed_ = item;
}

void MPEGDecompressionDialog::OnPropertyChanged(qd::property::IPropertySet*, qd::property::QDAtom atom,
                                                std::int32_t, std::uint32_t) {
  static const qd::property::QDAtom kResolution = QDGetAtom("MPEGDecompResolution");
  static const qd::property::QDAtom kFrames = QDGetAtom("MPEGDecompFramesDisplayed");
  // The value is read through the handle, so the popup shows what the key holds now, whoever wrote
  // it.
  if (atom == kResolution && resolutionPopup_)
    resolutionPopup_->SetValue(static_cast<int>(resolution_.Get()));
  if (atom == kFrames && framesPopup_) framesPopup_->SetValue(static_cast<int>(framesDisplayed_.Get()));
}

void MPEGDecompressionDialog::OnPostClose(int response) {
  if (response != yului::ui::UI_DialogViewContainer::kOK) {
    resolution_ = savedResolution_;
    framesDisplayed_ = savedFramesDisplayed_;
    return;
  }
  // The log compares with the values at opening: going from 0 to 1 logs "MPEG Resolution Half",
  // while going to 1 and back to 0 logs nothing. Without an App the choice stands and just the log
  // entry is lost.
  App* app = App::Get();
  if (app == nullptr) return;
  if (resolution_.Get() != savedResolution_)
    app->LogUsageEvent(kCategory, kAction,
                       resolution_.Get() == 0 ? "MPEG Resolution Full" : "MPEG Resolution Half", 0, 0);
  if (framesDisplayed_.Get() != savedFramesDisplayed_)
    app->LogUsageEvent(kCategory, kAction, FramesLabel(framesDisplayed_.Get()), 0, 0);
}

}  // namespace kelvra::ui
