#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "Source/UI/AudioUIListener.h"
#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/PlayerUIListener.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_LevelMeterView.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_PictureSupplyMessage.h"
#include "yului/ui/UI_LayoutView.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// The Audio panel's view: the stereo level meter of the active source (camera
// or clip) and the button that mutes the live source's pass-through to the
// speakers. The levels come from the application's relay of the audio
// analysis, which the view asks the crossbar for while it exists; the
// meters and their clip marks reset when playback pauses or stops, the
// player's clip is unloaded, the video input is lost, or on Clear Clipping
// Alert. UI thread.
class LevelMetersView : public yului::ui::UI_LayoutView,
                        public kelvra::mezzanine::Crossbar::CrossbarUIListener,
                        public kelvra::appProps::CAppPropsManager,
                        public zul::uisupport::CommandAttachment,
                        public AudioUIListener,
                        public KeyboardShortcutsUIListener,
                        public PlayerUIListener {
 public:
  static constexpr std::uint32_t kAudioPeaksRequest = 0x4000000;
  static constexpr zul::uisupport::CommandID kClearClippingAlert = kelvra::command::kAudioClearClippingAlert;
  static constexpr zul::uisupport::CommandID kCameraMute = kelvra::command::kAudioCameraMute;
  static constexpr float kFloorDb = -36.0f;

  // Builds the "LevelMetersView" layout, asks for the audio analysis and
  // joins the application's lists and command handler.
  LevelMetersView();
  ~LevelMetersView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::LevelMetersView"; }

  // Finds the meter and the mute button in the layout and shows it; the
  // panel calls it once.
  virtual void LayoutView();

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  bool UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) override;

  // ---- commands ----
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  // ---- notifications ----
  void AudioLevels(App*, float channel1, float channel2) override;
  void PlaybackStopped(App*) override;
  void OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) override;
  void OnVideoInputLost(kelvra::mezzanine::Crossbar*) override;
  void KeyboardShortcutsChanged(App*) override;

  // The mute button's picture: "P_AudioMute_Lg" while the live sound is
  // muted, else "P_Audio_Lg"; "_R" pressed or "_N"; "_D" unless the icon
  // type is 0.
  static std::string MutePictureName(bool muted, std::uint32_t stateFlags, int iconType);
  void OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message);
  void OnControlChanged(const yului::controls::UI_ControlChangedMessage& message);

  yului::controls::UI_LevelMeterView* GetMeterView() const { return meterView_.get(); }
  yului::controls::UI_PictureButton* GetMuteButton() const { return muteButton_.get(); }
  std::uint32_t GetMeterId() const { return meterId_; }
  std::uint32_t GetAutoMute() const { return autoMute_.Get(); }

 private:
  void ToggleMute();
  void ResetMeters();
  void UpdateTooltip();

  TransportServices& services_;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> autoMute_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_LevelMeterView> meterView_;
  std::uint32_t meterId_ = 0;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> muteButton_;
};

}  // namespace kelvra::ui
