#pragma once

#include <array>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_PictureSupplyMessage.h"
#include "yului/controls/UI_Popup.h"
#include "yului/ui/UI_LayoutView.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

class FieldMonitorLink;

// The row of small buttons under the Field Monitor's picture: zebra 1 and
// 2, colour bars (the calibration), the zoom pop-up, split screen, safe
// margins, the still grabber and the poster frame. The toggles only write
// their preference keys, which the video view draws from; the buttons follow
// the keys whoever writes them. The same actions are commands, so shortcut
// keys reach them too. UI thread.
class MonitorControls_View : public yului::ui::UI_LayoutView,
                             public kelvra::appProps::CAppPropsManager,
                             public qd::property::PropertyNotification,
                             public zul::uisupport::CommandAttachment,
                             public kelvra::mezzanine::Crossbar::CrossbarUIListener,
                             public KeyboardShortcutsUIListener {
 public:
  // The controls, left to right.
  enum Control {
    kZebra1,
    kZebra2,
    kColorBars,
    kZoom,
    kSplitScreen,
    kSafeArea,
    kStill,
    kPosterFrame,
    kControlCount
  };

  // Commands.
  static constexpr std::int32_t kSafeAreaCommand = kelvra::command::kFieldMonitorSafeArea;
  static constexpr std::int32_t kGrabStillCommand = kelvra::command::kFieldMonitorGrabStillImage;
  static constexpr std::int32_t kZebra1Command = kelvra::command::kFieldMonitorZebra1Mode;
  static constexpr std::int32_t kZebra2Command = kelvra::command::kFieldMonitorZebra2Mode;
  static constexpr std::int32_t kCalibrationCommand = kelvra::command::kFieldMonitorCalibration;
  static constexpr std::int32_t kSplitCommand = kelvra::command::kFieldMonitorSplit;
  static constexpr std::int32_t kPosterFrameCommand = kelvra::command::kProjectSetPosterFrame;
  static constexpr std::int32_t kOpacityCommand = kelvra::command::kFieldMonitorOnionskin;

  // Builds the "MonitorCtrls_View" layout and joins the application's
  // command handler, the crossbar and the shortcut listeners.
  MonitorControls_View();
  ~MonitorControls_View() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MonitorControls_View"; }

  // Finds the controls, brings them into the keys' state and shows them.
  void SetUpControls();
  void UpdateTooltips();
  void UpdateEnabledState(bool hasActiveInput);
  // Hides controls from the ends inwards as the view narrows; the shown
  // ones stand centred in one row.
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // ---- commands ----
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  // ---- notifications ----
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) override;
  void OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string) override;
  void OnDeviceArrived(kelvra::mezzanine::Crossbar*) override;
  void OnVideoInputLost(kelvra::mezzanine::Crossbar*) override;
  void KeyboardShortcutsChanged(App*) override { UpdateTooltips(); }

  // The picture of a button: its base name, "_R" pressed or "_N", then "_D"
  // unless the icon type is 0.
  static std::string PictureName(Control control, std::uint32_t stateFlags, int iconType);

  // ---- what the view holds ----
  yului::ui::UI_Node* GetControl(Control control) const { return controls_[control].get(); }
  yului::controls::UI_PictureButton* GetButton(Control control) const;
  yului::controls::UI_Popup* GetZoomPopup() const;
  bool IsDown(Control control) const;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  // The keys whose own writes the view may skip hearing back.
  enum Key { kKeyZebra1, kKeyZebra2, kKeyColorBars, kKeyViewPort, kKeySafeArea, kKeySplit, kKeyCount };

  FieldMonitorLink& Link() const;
  bool HasActiveInput() const;
  void RefreshEnabledState();
  // Writes `value` to `handle`, not heard back when `flagged`.
  void Write(UInt& handle, Key key, std::uint32_t value, bool flagged);
  void SetDown(Control control, bool down);
  void Log(const char* action, const char* label);

  void OnControlChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnViewPortPopupChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message);
  void OnZebraButton(bool first);
  void OnColorBarsButton();
  void OnSplitScreenButton();
  void OnSafeAreaButton();
  void ToggleSplitOpacity();
  void GrabStill();
  void SetPosterFrame();
  // Runs the click handler of a toggle's control.
  void Clicked(Control control);

  qd::property::IPropertySet* application_;
  qd::property::IPropertySet* analyzer_;
  UInt zebra1_;
  UInt zebra2_;
  UInt colorBars_;
  UInt viewPort_;
  UInt safeArea_;
  UInt split_;
  Float setpoint_;
  Float alpha_;
  UInt setpointEnabled_;
  std::array<bool, kKeyCount> ignore_{};

  bool calibrating_ = false;
  bool setUp_ = false;
  bool listening_ = false;
  yului::ui::UI_NodeP root_;
  yului::ui::UI_NodeP centerControls_;
  std::array<yului::ui::UI_NodeP, kControlCount> controls_;
};

}  // namespace kelvra::ui
