#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/CommandIds.h"
#include "framework/math/Rect.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/ui/UI_SubWindowView.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::mezzanine {
class VideoWindow;
}

namespace kelvra::ui {
class FieldMonitorLink;
}

namespace yului::ui {

// The picture of the Field Monitor: a view whose native window holds the
// crossbar's main video window. It is the one place that turns the display
// keys of the preferences into calls on that window (its shader effect,
// guides, view port and trackers) and on the crossbar: buttons, menus and
// dialogs only write the keys, and this view, listening to the
// "Application" and "Analyzer" groups, applies each change. It also carries
// out nine display commands. UI thread only.
class FieldMonitor_SubWindowView : public UI_SubWindowView,
                                   public kelvra::appProps::CAppPropsManager,
                                   public qd::property::PropertyNotification,
                                   public zul::uisupport::CommandAttachment {
 public:
  // Commands.
  static constexpr std::int32_t kIncreaseOnionskinOpacity =
      kelvra::command::kFieldMonitorIncreaseOnionskinOpacity;
  static constexpr std::int32_t kDecreaseOnionskinOpacity =
      kelvra::command::kFieldMonitorDecreaseOnionskinOpacity;
  static constexpr std::int32_t kMonitorAspectRatioAuto =
      kelvra::command::kFieldMonitorMonitorAspectRatioAuto;
  static constexpr std::int32_t kMonitorAspectRatio43 = kelvra::command::kFieldMonitorMonitorAspectRatio43;
  static constexpr std::int32_t kMonitorAspectRatio169 = kelvra::command::kFieldMonitorMonitorAspectRatio169;
  static constexpr std::int32_t kLetterbox = kelvra::command::kFieldMonitorLetterbox;
  static constexpr std::int32_t kGrid = kelvra::command::kFieldMonitorGrid;
  static constexpr std::int32_t kMPEGResolution = kelvra::command::kFieldMonitorMPEGResolution;
  static constexpr std::int32_t kMPEGFrames = kelvra::command::kFieldMonitorMPEGFrames;

  // Overlay flags this view switches.
  static constexpr std::uint32_t kOverlayRectangle = 16;
  static constexpr std::uint32_t kShaderBlueFilter = 0x200;

  FieldMonitor_SubWindowView();
  ~FieldMonitor_SubWindowView() override;
  const char* UI_GetClassName() const override { return "yului::ui::FieldMonitor_SubWindowView"; }

  // The toolkit places the view 4 units right and down of the rectangle
  // asked for (the panel's outline), at the same size.
  void UI_SetLocalRectF(const RectF& frame) override;
  void UI_SizeChanged(const RectF& localRect) override;

  // Asks the crossbar for a new main window inside this view's native
  // window and applies every display key to it. Called once the view is
  // placed and shown; each call gets a fresh window.
  virtual void AttachVideoWindow();

  // The part of the zoomed picture shown (x, y, width, height).
  void SetVideoBounds(float x, float y, float width, float height);
  // The same, only for a positive size and with a window attached.
  void FitVideoWindow(float x, float y, float width, float height);
  // Source size and aspect of the view port from the active source and
  // "MonitorAR".
  void ApplyMonitorAspect();
  void ApplyAnalyzerLine();

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  kelvra::mezzanine::VideoWindow* GetVideoWindow() const { return window_; }
  // Whether the crossbar's main window is the one this view attached and
  // still lies in this view's native window.
  bool HoldsVideoWindow();

  // Key values used within the ranges their dialogs allow (a hand-edited
  // preferences file may hold anything); NaN gives the key's default.
  static float MonitorRatio(float value);                  // 1 .. 2.4, default 2.35
  static float LetterboxRatio(float value);                // 1 .. 2.4, default 1.778
  static float GridPercent(float value);                   // 0 .. 100, default 33.3
  static float SafeAreaPercent(float value);               // 50 .. 100, default 90
  static float ZebraPercent(float value, float fallback);  // 0 .. 100
  static float SetpointPercent(float value);               // 5 .. 100, default 100

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using Vector4 = qd::property::Property<qd::math::Rect, qd::property::kTypeVector4>;
  using Blob = qd::property::Property<qd::math::Rect, qd::property::kTypeData>;

  enum class RectFirst { kSplitVideo, kCameraSetup };

  kelvra::ui::FieldMonitorLink& Link() const;
  void ApplyZebra(std::uint32_t which);
  void ApplyBlueFilter();
  void ApplyDisplaySize();
  void ApplyGrid();
  void ApplyLetterboxRatio();
  void ApplyLetterboxColour();
  void ApplySafeAreaSize();
  void ApplyRectangle(RectFirst first);
  void RefreshRectangle();
  void ApplyGrabbedFrame();
  void ApplyColorBars();
  void Log(const char* category, const char* action, const char* label);
  // True when the key had an action.
  bool Apply(qd::property::QDAtom atom);

  kelvra::mezzanine::VideoWindow* window_ = nullptr;
  // The thread that made the view, the one it applies changes on.
  const std::thread::id uiThread_ = std::this_thread::get_id();
  // Lets a change handed to that thread know whether the view still exists.
  std::shared_ptr<void> alive_ = std::make_shared<char>();
  // The keys whose changes are being applied, outermost first.
  std::vector<qd::property::QDAtom> applying_;
  std::uint32_t savedShaderFlags_ = 0;
  std::uint32_t savedOverlayFlags_ = 0;
  // What the window's rectangle tracker edits: 0 the split video, 1 the
  // camera-setup frame.
  std::int32_t trackerMode_ = 0;

  UInt blueFilterEnabled_;
  Float brightness_;
  Float chroma_;
  Float phase_;
  Float contrast_;
  UInt zebra1Enabled_;
  UInt zebra1Mode_;
  Float zebra1Bright_;
  Float zebra1Dark_;
  UInt zebra2Enabled_;
  UInt zebra2Mode_;
  Float zebra2Bright_;
  Float zebra2Dark_;
  UInt colorBarsEnabled_;
  UInt viewPortConfig_;
  UInt monitorAR_;
  Float monitorARCustom_;
  UInt gridEnabled_;
  UInt gridMode_;
  Float gridScale_;
  UInt letterboxEnabled_;
  UInt letterboxAR_;
  Float letterboxARCustom_;
  UInt letterboxMode_;
  UInt safeAreaEnabled_;
  Float safeAreaSize_;
  UInt splitVideo_;
  Vector4 splitVideoRect_;
  UInt splitVideoGrabbed_;
  Float splitVideoSetpoint_;
  UInt splitVideoSetpointEnabled_;
  UInt mpegDecompResolution_;
  UInt mpegDecompFramesDisplayed_;
  UInt aimwellFrameEnabled_;
  Blob whiteCenter_;
  Float analyzerLine_;
  UInt visibleLines_;
};

}  // namespace yului::ui
