/*
 * Shows live audio levels in a meter and switches the AutoMute property from a button or a
 * command. The constructor builds the layout and registers for notifications; LayoutView later
 * finds the two controls, connects the button and places everything. Notifications can therefore
 * arrive while the control pointers are still null, which is why the handlers test them. Levels go
 * straight to the meter, the stop, clip and input events lead to ResetMeters, and both ways of
 * muting meet in ToggleMute. The destructor undoes the registrations and callbacks.
 */
#include "Source/UI/LevelMeters/LevelMetersView.h"

#include <vector>

#include "Source/UI/CAppProps.h"
#include "Source/UI/ShortcutText.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yulcore/CheckedCast.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

// Gives null when there are no properties, so the view can also be constructed without them.
qd::property::IPropertySet* Application(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->application.Get() : nullptr;
}

constexpr float kButtonWidth = 26;
constexpr float kButtonHeight = 22;
constexpr float kButtonStrip = 26;
// The mute tooltip wraps at this width, in pixels.
constexpr int kTooltipWidth = 400;

}  // namespace

LevelMetersView::LevelMetersView()
    : services_(TransportServices::Get()), autoMute_(QDGetAtom("AutoMute", true), 1, Application(appProps)) {
  if (yului::utility::ResourceManager* resources = services_.GetResourceManager()) {
    std::vector<std::uint8_t> bytes;
    if (resources->LoadResource("LevelMetersView", "xml", bytes)) {
      yului::ui::UI_NodeBuilder builder(bytes, "LevelMetersView");
      // The factory creates the layout's one custom class and answers null for other class names.
      root_ = builder.Build(nullptr, nullptr, [](const std::u16string& className) -> yului::ui::UI_NodeP {
        if (className == u"YULLevelMetersViewDCC") return new yului::controls::UI_LevelMeterView;
        return nullptr;
      });
    }
  }
  services_.AddCrossbarListener(this);
  services_.AddAudioAnalysisRequest(kAudioPeaksRequest);
  services_.AddAudioListener(this);
  // The second of the three listener places stays null; the destructor passes the same three
  // arguments to take the registration back.
  services_.AddTransportListeners(this, nullptr, this);
  services_.AddCommandAttachment(this);
}

LevelMetersView::~LevelMetersView() {
  services_.RemoveCommandAttachment(this);
  autoMute_.Bind(nullptr, false);
  services_.RemoveAudioListener(this);
  services_.RemoveCrossbarListener(this);
  services_.RemoveAudioAnalysisRequest(kAudioPeaksRequest);
  services_.RemoveTransportListeners(this, nullptr, this);
  // Both callbacks capture this, and the button is reference counted, so another holder could keep
  // it beyond the view. Clearing them leaves no call into a destroyed object.
  if (muteButton_) {
    muteButton_->SetImageSupplyFunction(nullptr);
    muteButton_->NotifyWhenChanged(nullptr);
  }
}

void LevelMetersView::LayoutView() {
  if (!root_) return;
  meterView_ = yulcore::utility::CheckedCast<yului::controls::UI_LevelMeterView>(
      root_->UI_ChildGetFromID("ID_YUL_LEVELMETERSVIEW"));
  if (meterView_) {
    // The id is kept because AudioLevels needs it to address this meter.
    meterId_ = meterView_->AddMeter(2, 1, u"Stereo");
    meterView_->SetShowPeakHold(false);
    meterView_->SetMinDBValue(kFloorDb);
    meterView_->SetPeakDecay(0.99997f);
  }
  muteButton_ = yulcore::utility::CheckedCast<yului::controls::UI_PictureButton>(
      root_->UI_ChildGetFromID("ID_LEVELMETER_MUTE_BUTTON"));
  if (muteButton_) {
    muteButton_->SetImageSupplyFunction(
        [this](yului::controls::UI_PictureSupplyMessage& message) { OnPictureSupply(message); });
    muteButton_->NotifyWhenChanged(
        [this](const yului::controls::UI_ControlChangedMessage& message) { OnControlChanged(message); });
    muteButton_->SetWantsKeyboardFocus(true);
  }
  root_->UI_SetLocalRectF(UI_GetLocalRectF());
  root_->UI_Show(true);
  ChildPushBack(root_);
  // Called directly because an earlier size change found both control pointers null and could not
  // place them.
  UI_SizeChanged(UI_GetLocalRectF());
  UpdateTooltip();
  UI_Invalidate();
}

void LevelMetersView::UI_SizeChanged(const yului::ui::RectF& r) {
  if (root_) root_->UI_SetLocalRectF(r);
  // At 200 by 40 the button sits at x 3, y 9 and the meter starts at 30, 168 wide and 36 high. At
  // 60 by 200 the meter is 56 by 170 and the button sits at 17, 176. A square view is stacked,
  // since the comparison is strict.
  if (r.width > r.height) {
    // Side by side: the button at the left, the meter to its right.
    if (muteButton_)
      muteButton_->UI_SetLocalRectF({3, (r.height - kButtonHeight) / 2, kButtonWidth, kButtonHeight});
    // The max calls keep a very small view from giving the meter a negative size: a width of 20
    // would give 20 - 30 - 2 = -12, which becomes 0.
    if (meterView_) {
      const float left = 3 + kButtonWidth + 1;
      meterView_->UI_SetLocalRectF({left, 2, std::max(0.f, r.width - left - 2), std::max(0.f, r.height - 4)});
    }
  } else {
    // Stacked: the meter over the full width, the button in a strip below.
    if (meterView_)
      meterView_->UI_SetLocalRectF(
          {2, 2, std::max(0.f, r.width - 4), std::max(0.f, r.height - kButtonStrip - 4)});
    if (muteButton_)
      muteButton_->UI_SetLocalRectF({(r.width - kButtonWidth) / 2,
                                     r.height - kButtonStrip + (kButtonStrip - kButtonHeight) / 2,
                                     kButtonWidth, kButtonHeight});
  }
  UI_LayoutView::UI_SizeChanged(r);
  UI_Invalidate();
}

bool LevelMetersView::UI_DoMouseEvent(yului::ui::UI_Node*, const yului::ui::MouseEvent&) { return false; }

// ---- commands ----

bool LevelMetersView::DoCommand(zul::uisupport::CommandID command) {
  if (command == kCameraMute) {
    ToggleMute();
    UI_Invalidate();
    return true;
  }
  if (command == kClearClippingAlert) {
    ResetMeters();
    return true;
  }
  return false;
}

bool LevelMetersView::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                          std::u16string&) {
  // Both commands are enabled whether or not the layout gave a meter and a button; the checked and
  // text outputs stay untouched.
  if (command != kCameraMute && command != kClearClippingAlert) return false;
  enabled = true;
  return true;
}

void LevelMetersView::ToggleMute() {
  // Any nonzero value counts as on and becomes 0; only 0 becomes 1. The usage event below reads
  // the property after the change, so it names the new state.
  autoMute_ = autoMute_.Get() == 0 ? 1u : 0u;
  services_.LogUsageEvent("Audio", "Level Meters",
                          autoMute_.Get() == 1 ? "Mute Camera Enabled" : "Mute Camera Disabled");
  if (muteButton_) muteButton_->UI_Invalidate();
}

void LevelMetersView::ResetMeters() {
  if (!meterView_) return;
  meterView_->ResetMeters();
  // Clip marks are cleared by a call of their own, next to the one for the levels.
  meterView_->ResetClippedStates();
}

void LevelMetersView::UpdateTooltip() {
  if (!muteButton_) return;
  // The shortcut is part of the text, so the tooltip has to be built again whenever the shortcuts
  // change.
  muteButton_->UI_SetToolTip(
      Localize("$$$/LevelMeters_View/AutoMuteTooltip=Mute pass-through to speakers for live source.") +
          GetCommandShortcutText(kCameraMute),
      kTooltipWidth);
}

// ---- notifications ----

void LevelMetersView::AudioLevels(App*, float channel1, float channel2) {
  if (meterView_) meterView_->SetLevel(meterId_, {channel1, channel2}, true);
}

void LevelMetersView::PlaybackStopped(App*) { ResetMeters(); }

void LevelMetersView::OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) {
  // Only an empty path resets the meters; going directly from one clip to another keeps the clip
  // marks.
  if (path.empty()) ResetMeters();
}

void LevelMetersView::OnVideoInputLost(kelvra::mezzanine::Crossbar*) { ResetMeters(); }

void LevelMetersView::KeyboardShortcutsChanged(App*) { UpdateTooltip(); }

// ---- the mute button ----

std::string LevelMetersView::MutePictureName(bool muted, std::uint32_t stateFlags, int iconType) {
  // Muted and pressed with icon type 1 gives "P_AudioMute_Lg_R_D"; unmuted, not pressed and with
  // icon type 0 gives "P_Audio_Lg_N".
  std::string name = muted ? "P_AudioMute_Lg" : "P_Audio_Lg";
  name += (stateFlags & yului::controls::UI_PictureSupplyMessage::kPressed) != 0 ? "_R" : "_N";
  if (iconType != 0) name += "_D";
  return name;
}

void LevelMetersView::OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message) {
  // The picture follows the property's value at the time of the request, so no separate copy of
  // the mute state has to be kept in step.
  const std::string name =
      message.GetNode().get() == muteButton_.get()
          ? MutePictureName(autoMute_.Get() == 1, message.GetStateFlags(), yului::ui::GetIconType())
          : std::string();
  yului::utility::DrawbotImageResourceCache* cache = zul::utility::GetDrawbotImageCache();
  yului::utility::ResourceManager* resources = services_.GetResourceManager();
  if (cache != nullptr && resources != nullptr)
    message.SetImage(cache->GetImage(resources, UI_GetDrawSupplier(), name));
}

void LevelMetersView::OnControlChanged(const yului::controls::UI_ControlChangedMessage& message) {
  if (muteButton_ && message.GetNode().get() == muteButton_.get()) ToggleMute();
}

}  // namespace kelvra::ui
