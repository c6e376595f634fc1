/*
 * Runs a row of buttons and a zoom popup whose lasting state lives in property keys, and offers
 * the button actions as commands. A click or a toggle command ends in Clicked, whose handlers
 * write keys; changes to those keys come back through OnPropertyChanged, which moves the buttons.
 * The ignore_ flags break that loop for writes whose button already shows the new state. The
 * constructor registers the listeners and builds the layout, but the controls are found in
 * SetUpControls, so the other methods accept empty entries in controls_.
 */
#include "Source/UI/FieldMonitor/MonitorControls_View.h"

#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/FieldMonitor/ColorBarsDialog.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/FieldMonitor/StillGrabber.h"
#include "Source/UI/ShortcutText.h"
#include "Source/UI/Utility.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yulcore/CheckedCast.h"
#include "yului/ui/Theme.h"
#include "yului/utility/DrawbotImageResourceCache.h"

namespace kelvra::ui {

namespace {

using appProps::DefaultFloat;
using appProps::DefaultUInt32;
using yului::controls::UI_PictureButton;
using yului::controls::UI_Popup;

constexpr std::uint32_t kAllKeys = 2;
constexpr char kCategory[] = "Field Monitor";
// Widths of the gaps in the row: beside the zoom pop-up, and between the
// picture buttons.
constexpr float kPopupGap = 10;
constexpr float kButtonGap = 2;

// Ties a control's layout id to its command, whose shortcut ends the tooltip, and to the base name
// that PictureName extends. The tooltip is null for split screen, because UpdateTooltips composes
// that text itself.
struct ControlInfo {
  const char* id;
  zul::uisupport::CommandID command;  // 0: none
  const char* tooltip;
  const char* picture;  // null: not a picture button
};

// In the order of MonitorControls_View::Control.
constexpr ControlInfo kControls[] = {
    {"ID_BTN_ZEBRA1", command::kFieldMonitorZebra1Mode, "$$$/MonitorCtrls_View/EnableZebra1Tooltip=Zebra 1",
     "P_ZebraBrightnes_16x11"},
    {"ID_BTN_ZEBRA2", command::kFieldMonitorZebra2Mode, "$$$/MonitorCtrls_View/EnableZebra2Tooltip=Zebra 2",
     "P_ZebraBrightnes80_16x11"},
    {"ID_BTN_COLORBARS", command::kFieldMonitorCalibration,
     "$$$/MonitorCtrls_View/CalibrateMonitorTooltip=Calibrate Field Monitor", "P_ColorBar_16x11"},
    {"ID_POPUP_VIEWPORTCONFIG", 0, "$$$/MonitorCtrls_View/ZoomLevelTooltip=View Zoom Level", nullptr},
    {"ID_BTN_SPLITVIDEO", command::kFieldMonitorSplit, nullptr, "P_SplitScreenView_16x11"},
    {"ID_BTN_SAFEAREA", command::kFieldMonitorSafeArea, "$$$/MonitorCtrls_View/SafeAreaTooltip=Safe Margins",
     "P_ActionSafe_16x11"},
    {"ID_BTN_STILLCAP", command::kFieldMonitorGrabStillImage,
     "$$$/MonitorCtrls_View/StillCapTooltip=Still Image Grabber", "P_ImageGrabber_16x11"},
    {"ID_BTN_POSTERFRAME", command::kProjectSetPosterFrame,
     "$$$/MonitorCtrls_View/PosterFrameTooltip=Set Poster Frame", "P_SetPosterFrame_16x13"},
};
// Checks the number of rows only; their order has to be kept by hand, since kControls and
// controls_ are read with the same Control index.
static_assert(std::size(kControls) == MonitorControls_View::kControlCount);

qd::property::QDAtom Atom(const char* key) { return QDGetAtom(key, true); }

}  // namespace

// application_ and analyzer_ are declared ahead of the handles, so both are set before the handles
// are built on them. The split screen keys live in the analyzer set, the others in the application
// set.
MonitorControls_View::MonitorControls_View()
    : application_(appProps->application.Get()),
      analyzer_(appProps->analyzer.Get()),
      zebra1_(Atom("Zebra1Enabled"), DefaultUInt32("Zebra1Enabled"), application_),
      zebra2_(Atom("Zebra2Enabled"), DefaultUInt32("Zebra2Enabled"), application_),
      colorBars_(Atom("ColorBarsEnabled"), DefaultUInt32("ColorBarsEnabled"), application_),
      viewPort_(Atom("ViewPortConfig"), DefaultUInt32("ViewPortConfig"), application_),
      safeArea_(Atom("SafeAreaEnabled"), DefaultUInt32("SafeAreaEnabled"), application_),
      split_(Atom("SplitVideo"), DefaultUInt32("SplitVideo"), analyzer_),
      setpoint_(Atom("SplitVideoSetpoint"), DefaultFloat("SplitVideoSetpoint"), analyzer_),
      alpha_(Atom("SplitVideoAlpha"), DefaultFloat("SplitVideoAlpha"), analyzer_),
      setpointEnabled_(Atom("SplitVideoSetpointEnabled"), DefaultUInt32("SplitVideoSetpointEnabled"),
                       analyzer_) {
  for (qd::property::IPropertySet* set : {application_, analyzer_})
    if (set != nullptr) set->Advise(this, 0, 0, kAllKeys);
  root_ = BuildViewLayout(Link().GetResources(), "MonitorCtrls_View", nullptr);
  if (App* app = App::Get()) {
    app->AddAttachment(this);
    app->AddKeyboardShortcutsUIListener(this);
  }
  Link().AddUIListener(this);
  listening_ = true;
}

// Undoes the constructor's registrations, so that no listener list keeps a pointer to a destroyed
// view.
MonitorControls_View::~MonitorControls_View() {
  for (qd::property::IPropertySet* set : {application_, analyzer_})
    if (set != nullptr) set->Unadvise(this, 0, kAllKeys);
  if (listening_) Link().RemoveUIListener(this);
  if (App* app = App::Get()) {
    app->RemoveKeyboardShortcutsUIListener(this);
    app->RemoveAttachment(this);
  }
}

FieldMonitorLink& MonitorControls_View::Link() const { return FieldMonitorLink::Get(); }

bool MonitorControls_View::HasActiveInput() const { return Link().HasActiveInput(); }

// Null when the control is missing or is not a picture button; dynamic_cast covers both cases, so
// callers need one check.
UI_PictureButton* MonitorControls_View::GetButton(Control control) const {
  return dynamic_cast<UI_PictureButton*>(controls_[control].get());
}

UI_Popup* MonitorControls_View::GetZoomPopup() const {
  return dynamic_cast<UI_Popup*>(controls_[kZoom].get());
}

bool MonitorControls_View::IsDown(Control control) const {
  UI_PictureButton* button = GetButton(control);
  return button != nullptr && button->GetDownState();
}

void MonitorControls_View::SetDown(Control control, bool down) {
  if (UI_PictureButton* button = GetButton(control)) button->SetDownState(down);
}

// The order matters: controls are collected first, then given the keys' states, then sized,
// enabled and given tooltips, because those steps all go through controls_.
void MonitorControls_View::SetUpControls() {
  if (!root_) return;
  centerControls_ = root_->UI_ChildGetFromID("ID_LAYOUT_CENTERCONTROLS");
  const auto onControl = [this](const yului::controls::UI_ControlChangedMessage& m) { OnControlChanged(m); };
  const auto onSupply = [this](yului::controls::UI_PictureSupplyMessage& m) { OnPictureSupply(m); };
  for (int c = 0; c < kControlCount; ++c) {
    yului::ui::UI_NodeP node =
        centerControls_ ? centerControls_->UI_ChildGetFromID(kControls[c].id) : nullptr;
    // A control the layout lacks is left out everywhere.
    if (!node) continue;
    if (c == kZoom) {
      auto popup = yulcore::utility::CheckedCast<UI_Popup>(node);
      if (!popup) continue;
      popup->SetValue(static_cast<int>(viewPort_.Get()));
      popup->NotifyWhenChanged(
          [this](const yului::controls::UI_ControlChangedMessage& m) { OnViewPortPopupChanged(m); });
      popup->SetWantsKeyboardFocus(true);
      controls_[c] = popup;
      continue;
    }
    auto button = yulcore::utility::CheckedCast<UI_PictureButton>(node);
    if (!button) continue;
    button->SetImageSupplyFunction(onSupply);
    button->NotifyWhenChanged(onControl);
    button->SetWantsKeyboardFocus(true);
    // A click leaves the keyboard focus where it was (Tab still reaches the
    // button): its focus ring would otherwise stay around the button once
    // the window is active again, which a crew reads as the button being on
    // (the colour bars button after Monitor Calibration's OK).
    button->SetChangesFocusOnClick(false);
    controls_[c] = button;
  }
  SetDown(kZebra1, zebra1_.Get() != 0);
  SetDown(kZebra2, zebra2_.Get() != 0);
  SetDown(kColorBars, colorBars_.Get() != 0);
  SetDown(kSplitScreen, split_.Get() != 0);
  SetDown(kSafeArea, safeArea_.Get() != 0);
  setUp_ = true;
  root_->UI_SetLocalRectF(UI_GetLocalRectF());
  root_->UI_Show(true);
  ChildPushBack(root_);
  UI_SizeChanged(UI_GetLocalRectF());
  UpdateEnabledState(HasActiveInput());
  UpdateTooltips();
  UI_Invalidate();
}

void MonitorControls_View::UpdateTooltips() {
  for (int c = 0; c < kControlCount; ++c) {
    if (!controls_[c]) continue;
    std::u16string tip;
    if (c == kSplitScreen) {
      tip = Localize("$$$/MonitorCtrls_View/SplitScreenTooltip=Split Screen") +
            GetCommandShortcutText(kSplitCommand) +
            Localize("$$$/MonitorCtrls_View/SplitScreenUseTooltip=. Use") +
            GetCommandShortcutText(kOpacityCommand) +
            Localize(
                "$$$/MonitorCtrls_View/SplitScreenExtendedDanceMixTooltip= to toggle between full opacity "
                "and set point.");
    } else {
      tip = Localize(kControls[c].tooltip);
      if (kControls[c].command != 0) tip += GetCommandShortcutText(kControls[c].command);
    }
    controls_[c]->UI_SetToolTip(tip);
  }
}

// Zebra, still and split buttons need an active input; colour bars and safe margins are not
// touched here. DoCommandEnablement reads the disabled state set here, so the commands follow the
// buttons.
void MonitorControls_View::UpdateEnabledState(bool hasActiveInput) {
  for (Control c : {kZebra1, kZebra2, kStill, kSplitScreen})
    if (controls_[c]) controls_[c]->UI_SetDisabled(!hasActiveInput);
  if (controls_[kPosterFrame]) {
    std::u16string playing;
    // A poster frame needs the player as input and a playing clip that is not a preview. Only the
    // success of GetPlayingClipName counts; the text is not used.
    const bool enabled = Link().GetCurrentInput() == FieldMonitorLink::kInputPlayer &&
                         Link().GetPlayingClipName(&playing) && !Link().IsPlayingPreviewClip();
    controls_[kPosterFrame]->UI_SetDisabled(!enabled);
  }
}

void MonitorControls_View::RefreshEnabledState() { UpdateEnabledState(HasActiveInput()); }

void MonitorControls_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  if (root_) root_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
  // The sums below need the width of every control, so with one missing the row is not rearranged.
  if (!std::all_of(controls_.begin(), controls_.end(),
                   [](const yului::ui::UI_NodeP& c) { return c != nullptr; }))
    return;
  const float w = localRect.width;
  auto width = [&](Control c) { return controls_[c]->UI_GetLocalRectF(false).width; };
  // Each further total adds one control and its gap on both sides. With buttons 20 wide and a
  // popup of 60, t1 = 20 + 10 + 60 + 10 + 20 = 120, t2 = 20 + 2 + 120 + 2 + 20 = 164 and t3 = 208.
  // A view 170 wide then shows zebra 2 through safe margins and hides zebra 1, still and poster
  // frame.
  const float t1 = width(kColorBars) + kPopupGap + width(kZoom) + kPopupGap + width(kSplitScreen);
  const float t2 = width(kZebra2) + kButtonGap + t1 + kButtonGap + width(kSafeArea);
  const float t3 = width(kZebra1) + kButtonGap + t2 + kButtonGap + width(kStill);
  bool shown[kControlCount];
  // The poster frame is the first to go as the view narrows: in the example it needs more than
  // 230. The comparisons are strict, so a view exactly as wide as a row does not show that row.
  shown[kZoom] = width(kZoom) < w;
  shown[kColorBars] = shown[kSplitScreen] = w > t1;
  shown[kZebra2] = shown[kSafeArea] = w > t2;
  shown[kZebra1] = shown[kStill] = w > t3;
  shown[kPosterFrame] = w > t3 + kButtonGap + width(kPosterFrame);
  // The shown controls stand in one row, centred; the pop-up keeps wider
  // gaps than the buttons.
  auto gapAfter = [](int c) { return c == kColorBars || c == kZoom ? kPopupGap : kButtonGap; };
  // A gap is added just before a control that has a shown one to its left, so hidden controls take
  // no space.
  float row = 0;
  int last = -1;
  for (int c = 0; c < kControlCount; ++c) {
    controls_[c]->UI_Show(shown[c]);
    if (!shown[c]) continue;
    if (last >= 0) row += gapAfter(last);
    row += width(static_cast<Control>(c));
    last = c;
  }
  if (centerControls_) {
    const yului::ui::RectF old = centerControls_->UI_GetLocalRectF(true);
    // The box is centred as a whole, in the example (170 - 164) / 2 = 3 from the left, and the
    // loop below places the controls from 0 inside it.
    centerControls_->UI_SetLocalRectF({std::max(0.f, (w - row) / 2), old.y, row, old.height});
  }
  float x = 0;
  last = -1;
  for (int c = 0; c < kControlCount; ++c) {
    if (!shown[c]) continue;
    if (last >= 0) x += gapAfter(last);
    yului::ui::RectF r = controls_[c]->UI_GetLocalRectF(true);
    r.x = x;
    controls_[c]->UI_SetLocalRectF(r);
    x += r.width;
    last = c;
  }
  UI_Invalidate();
}

// ---- pictures ----

std::string MonitorControls_View::PictureName(Control control, std::uint32_t stateFlags, int iconType) {
  // The bounds check is needed because OnPictureSupply passes kControlCount for a node it does not
  // know. Pressed zebra 1 with icon type 1 gives "P_ZebraBrightnes_16x11_R_D"; the popup has no
  // picture and gives an empty name.
  if (control < 0 || control >= kControlCount || kControls[control].picture == nullptr) return {};
  std::string name = kControls[control].picture;
  name += (stateFlags & yului::controls::UI_PictureSupplyMessage::kPressed) != 0 ? "_R" : "_N";
  if (iconType != 0) name += "_D";
  return name;
}

void MonitorControls_View::OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message) {
  int which = kControlCount;
  for (int c = 0; c < kControlCount; ++c)
    if (controls_[c] && controls_[c] == message.GetNode()) which = c;
  const std::string name =
      PictureName(static_cast<Control>(which), message.GetStateFlags(), yului::ui::GetIconType());
  if (name.empty()) return;
  yului::utility::DrawbotImageResourceCache* cache = GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = Link().GetResources();
  if (cache != nullptr && resources != nullptr) message.SetImage(cache->GetImage(resources, nullptr, name));
}

// ---- the keys ----

void MonitorControls_View::Write(UInt& handle, Key key, std::uint32_t value, bool flagged) {
  // Set before the write, so the flag is already up if the notification arrives during the
  // assignment.
  if (flagged) ignore_[key] = true;
  handle = value;
}

// Handles one change per call. The set is compared as well as the atom, so a key of the same name
// in another set is not taken for a watched one.
void MonitorControls_View::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                             std::int32_t, std::uint32_t) {
  struct Watched {
    qd::property::IPropertySet* set;
    const char* name;
    Key key;
  };
  const Watched watched[] = {
      {application_, "Zebra1Enabled", kKeyZebra1},       {application_, "Zebra2Enabled", kKeyZebra2},
      {application_, "ColorBarsEnabled", kKeyColorBars}, {application_, "ViewPortConfig", kKeyViewPort},
      {application_, "SafeAreaEnabled", kKeySafeArea},   {analyzer_, "SplitVideo", kKeySplit},
  };
  for (const Watched& w : watched) {
    if (set != w.set || atom != Atom(w.name)) continue;
    // One flagged write swallows one notification for its key; the next one moves the control
    // again.
    if (ignore_[w.key]) {
      ignore_[w.key] = false;
      return;
    }
    switch (w.key) {
      case kKeyZebra1:
        SetDown(kZebra1, zebra1_.Get() != 0);
        if (zebra1_.Get() == 1) SetDown(kZebra2, false);
        break;
      case kKeyZebra2:
        SetDown(kZebra2, zebra2_.Get() != 0);
        if (zebra2_.Get() == 1) SetDown(kZebra1, false);
        break;
      case kKeyColorBars:
        SetDown(kColorBars, colorBars_.Get() != 0);
        break;
      case kKeyViewPort:
        if (UI_Popup* popup = GetZoomPopup()) popup->SetValue(static_cast<int>(viewPort_.Get()));
        break;
      case kKeySafeArea:
        SetDown(kSafeArea, safeArea_.Get() != 0);
        break;
      case kKeySplit:
        SetDown(kSplitScreen, split_.Get() != 0);
        break;
      case kKeyCount:
        break;
    }
    return;
  }
  // A new set point (from the Monitor Settings dialog) is used at once.
  if (set == analyzer_ && atom == Atom("SplitVideoSetpoint")) {
    // A new set point also ends full opacity: with alpha_ at 100, a set point of 40 leaves the
    // flag at 1 and alpha_ at 40. The paused frame is refreshed last, after both writes.
    if (setpointEnabled_.Get() == 0) setpointEnabled_ = 1u;
    alpha_ = setpoint_.Get();
    Link().RefreshPausedFrame();
  }
}

// ---- clicks and commands ----

void MonitorControls_View::OnControlChanged(const yului::controls::UI_ControlChangedMessage& message) {
  for (int c = 0; c < kControlCount; ++c)
    if (c != kZoom && controls_[c] && controls_[c] == message.GetNode()) Clicked(static_cast<Control>(c));
}

// Expects the button to show the wanted state already: the toggle handlers read IsDown to decide
// what to write, which is why DoCommand flips the button beforehand.
void MonitorControls_View::Clicked(Control control) {
  switch (control) {
    case kZebra1:
      OnZebraButton(true);
      break;
    case kZebra2:
      OnZebraButton(false);
      break;
    case kColorBars:
      OnColorBarsButton();
      break;
    case kSplitScreen:
      OnSplitScreenButton();
      break;
    case kSafeArea:
      OnSafeAreaButton();
      break;
    case kStill:
      GrabStill();
      break;
    case kPosterFrame:
      SetPosterFrame();
      break;
    default:
      break;
  }
}

void MonitorControls_View::Log(const char* action, const char* label) {
  Link().LogUsageEvent(kCategory, action, label);
}

void MonitorControls_View::OnZebraButton(bool first) {
  UInt& mine = first ? zebra1_ : zebra2_;
  UInt& other = first ? zebra2_ : zebra1_;
  const Key key = first ? kKeyZebra1 : kKeyZebra2;
  const Control button = first ? kZebra1 : kZebra2;
  if (!IsDown(button)) {
    Write(mine, key, 0, true);
    return;
  }
  if (mine.Get() == 1) {
    // Already on: the press switches it off.
    Write(mine, key, 0, true);
    // The press left the button down, so it has to be raised by hand; the flagged write will not
    // do it through OnPropertyChanged.
    SetDown(button, false);
    return;
  }
  // The two zebras are never on together.
  if (other.Get() == 1) {
    SetDown(first ? kZebra2 : kZebra1, false);
    // The other key is cleared before this one is set, so this handler does not leave both at 1
    // between the two writes.
    Write(other, first ? kKeyZebra2 : kKeyZebra1, 0, false);
  }
  Write(mine, key, 1, true);
  Log("Zebra", first ? "Enable Zebra 1" : "Enable Zebra 2");
}

void MonitorControls_View::OnSafeAreaButton() {
  const bool down = IsDown(kSafeArea);
  Write(safeArea_, kKeySafeArea, down ? 1 : 0, true);
  if (down) Log("Safe Area", "Enable Safe Area");
}

void MonitorControls_View::OnSplitScreenButton() {
  // alpha_ is settled before the split is switched, so the split starts at the right opacity: a
  // set point of 40 gives 40 when enabled and 100 when not.
  alpha_ = setpointEnabled_.Get() == 1 ? setpoint_.Get() : 100.0f;
  const bool down = IsDown(kSplitScreen);
  Write(split_, kKeySplit, down ? 1 : 0, true);
  if (down) Log("Split Screen", "Enable Split Screen");
}

// Swaps alpha_ between 100 and the set point, and keeps the choice in setpointEnabled_, which
// OnSplitScreenButton reads on its next press. setpoint_ itself is not altered, so its value can
// come back.
void MonitorControls_View::ToggleSplitOpacity() {
  if (setpointEnabled_.Get() == 1) {
    setpointEnabled_ = 0u;
    alpha_ = 100.0f;
    Log("Split Screen", "Toggle Full Opacity");
  } else {
    setpointEnabled_ = 1u;
    alpha_ = setpoint_.Get();
    Log("Split Screen", "Toggle Setpoint");
  }
}

void MonitorControls_View::OnColorBarsButton() {
  // Releasing the button while no calibration runs changes nothing.
  if (!IsDown(kColorBars) || calibrating_) return;
  // Stays true while the dialog runs, so a press that arrives in the meantime cannot open a second
  // one.
  calibrating_ = true;
  const std::uint32_t zoom = viewPort_.Get();
  // The zoom is 0 during the calibration and comes back afterwards: a value of 2 is kept in the
  // local, replaced by 0 and restored as 2. The writes are unflagged so that the popup follows,
  // and it is disabled meanwhile because the restore would overwrite a choice made there.
  Write(viewPort_, kKeyViewPort, 0, false);
  if (UI_Popup* popup = GetZoomPopup()) popup->UI_SetDisabled(true);
  Write(colorBars_, kKeyColorBars, 1, true);
  Log("Color Bars", "Enable Color Bars");
  {
    boost::intrusive_ptr<ColorBarsDialog> dialog = new ColorBarsDialog(DialogSupplier(), MainWindowNode());
    dialog->SetOkButtonOnFocus(true);
    dialog->RunModal();
  }
  // Unflagged, unlike the write before the dialog: the button is still down, and the notification
  // is what raises it.
  Write(colorBars_, kKeyColorBars, 0, false);
  Write(viewPort_, kKeyViewPort, zoom, false);
  if (UI_Popup* popup = GetZoomPopup()) popup->UI_SetDisabled(false);
  RefreshEnabledState();
  calibrating_ = false;
}

void MonitorControls_View::OnViewPortPopupChanged(const yului::controls::UI_ControlChangedMessage& message) {
  UI_Popup* popup = GetZoomPopup();
  // A value below 0 is no item and must not be cast to unsigned and stored.
  if (popup == nullptr || message.GetNode() != controls_[kZoom] || popup->GetValue() < 0) return;
  Write(viewPort_, kKeyViewPort, static_cast<std::uint32_t>(popup->GetValue()), true);
}

void MonitorControls_View::GrabStill() {
  // Checked here as well, since DoCommand calls this without looking at the button's disabled
  // state.
  if (HasActiveInput()) StillGrabber::Grab(Link());
}

void MonitorControls_View::SetPosterFrame() { Link().SetPosterFrameFromPlayer(); }

// Returns true when the command belongs to this view. Actions without a toggle finish inside the
// switch; the toggles leave it with a real control, so kControlCount does not reach Clicked.
bool MonitorControls_View::DoCommand(zul::uisupport::CommandID command) {
  Control toggled = kControlCount;
  switch (command) {
    case kSafeAreaCommand:
      toggled = kSafeArea;
      break;
    case kZebra1Command:
      toggled = kZebra1;
      break;
    case kZebra2Command:
      toggled = kZebra2;
      break;
    case kCalibrationCommand:
      toggled = kColorBars;
      break;
    case kSplitCommand:
      toggled = kSplitScreen;
      break;
    case kGrabStillCommand:
      GrabStill();
      return true;
    case kOpacityCommand:
      ToggleSplitOpacity();
      return true;
    case kPosterFrameCommand:
      SetPosterFrame();
      return true;
    default:
      return false;
  }
  // As a click on the button: its down state flips first.
  SetDown(toggled, !IsDown(toggled));
  Clicked(toggled);
  return true;
}

// Maps a command to its button, so that it is enabled just when the button exists and is not
// disabled. The checked and text arguments are left as passed in.
bool MonitorControls_View::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                               std::u16string&) {
  Control control = kControlCount;
  switch (command) {
    case kSafeAreaCommand:
      control = kSafeArea;
      break;
    case kGrabStillCommand:
      control = kStill;
      break;
    case kZebra1Command:
      control = kZebra1;
      break;
    case kZebra2Command:
      control = kZebra2;
      break;
    case kCalibrationCommand:
      control = kColorBars;
      break;
    case kSplitCommand:
      control = kSplitScreen;
      break;
    case kPosterFrameCommand:
      control = kPosterFrame;
      break;
    case kOpacityCommand:
      // The opacity command has no button of its own; it follows the split screen button and is
      // offered while that is down.
      enabled = IsDown(kSplitScreen);
      return true;
    default:
      return false;
  }
  enabled = controls_[control] != nullptr && !controls_[control]->UI_IsDisabled();
  return true;
}

// ---- the crossbar ----

void MonitorControls_View::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) {
  // The input state is asked for afresh, so the arguments are not needed and the crossbar events
  // can share one path.
  RefreshEnabledState();
}

void MonitorControls_View::OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string) {
  RefreshEnabledState();
}

void MonitorControls_View::OnDeviceArrived(kelvra::mezzanine::Crossbar*) { RefreshEnabledState(); }

void MonitorControls_View::OnVideoInputLost(kelvra::mezzanine::Crossbar*) { RefreshEnabledState(); }

}  // namespace kelvra::ui
