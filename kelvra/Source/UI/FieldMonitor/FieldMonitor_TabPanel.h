#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/PlayerUIListener.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ScrollView.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {
class AudioPeak_SubWindowView;
class FieldMonitorLink;
class TransportControls_View;
class UserNotifications_View;
}  // namespace kelvra::ui

namespace yului::ui {
class FieldMonitor_SubWindowView;
}

namespace yulworkspace::workspace {

// The Field Monitor: the workspace tab that shows the picture. It builds
// its layout ("FieldMonitor") with the views around the picture, lays the
// video view over the layout's video placeholder, zooms and scrolls the
// picture by "ViewPortConfig", follows the crossbar's source in its tab
// name, and offers the flyout menu, the source pop-up and its commands.
// UI thread, except the two format notifications, which only queue work
// for it.
class FieldMonitor_TabPanel : public TabPanel,
                              public kelvra::mezzanine::Crossbar::CrossbarUIListener,
                              public kelvra::appProps::CAppPropsManager,
                              public qd::property::PropertyNotification,
                              public kelvra::ui::PlayerUIListener,
                              public zul::uisupport::CommandAttachment {
 public:
  static constexpr char kTabType[] = "Kelvra_FieldMonitor";

  // Commands.
  static constexpr std::int32_t kZebraDialog = kelvra::command::kFieldMonitorZebraDialog;
  static constexpr std::int32_t kCameraMode = kelvra::command::kRecordPlaybackCameraMode;
  static constexpr std::int32_t kPlaybackMode = kelvra::command::kRecordPlaybackPlabackMode;
  static constexpr std::int32_t kAVIType1 = 35703;
  static constexpr std::int32_t kAVIType2AllFrames = 35704;
  static constexpr std::int32_t kAVIType2FlaggedOnly = 35705;
  static constexpr std::int32_t kQuickTimeAllFrames = 35706;
  static constexpr std::int32_t kMonitorSettings = kelvra::command::kFieldMonitorMonitorSettings;
  static constexpr std::int32_t kMPEGDecompressionDialog =
      kelvra::command::kFieldMonitorMPEGDecompressionDialog;
  static constexpr std::int32_t kQuickTimeFlaggedOnly = 35710;
  static constexpr std::int32_t kDisplayFirstField = 35712;
  static constexpr std::int32_t kDisplaySecondField = 35713;
  static constexpr std::int32_t kDisplayBothFields = 35714;
  // The source pop-up: devices from 36000 (at most 100), the clip 36100.
  static constexpr std::uint32_t kFirstDeviceItem = 36000;
  static constexpr std::uint32_t kMaxDeviceItems = 100;
  static constexpr std::uint32_t kClipItem = 36100;

  FieldMonitor_TabPanel(Workspace* workspace, Frame* frame, std::u16string name, EventHandler handler = {});
  ~FieldMonitor_TabPanel() override;
  const char* UI_GetClassName() const override { return "yulworkspace::workspace::FieldMonitor_TabPanel"; }

  // ---- the toolkit ----
  bool UI_SupportsDrawbot() const override { return true; }
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  bool UI_DoCursor(yului::ui::PointF) override { return false; }
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // ---- the workspace ----
  bool IsMultiPaned() const override { return true; }
  void HandleMultiPaneClick(const yului::ui::RectF& globalRect) override { ShowSourceMenu(globalRect); }
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  bool DoFlyoutMenuCommand(std::uint32_t command) override {
    return DoCommand(static_cast<zul::uisupport::CommandID>(command));
  }

  // ---- the crossbar ----
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t input, std::u16string sourceName) override;
  // These two come from the frame thread: their work is queued for the UI
  // thread, once however many arrive before it runs.
  void OnVideoTextureChanged(kelvra::mezzanine::Crossbar*, std::uint32_t pixelFormat) override;
  void OnVideoFormatChanged(kelvra::mezzanine::Crossbar*, float width, float height, float aspect) override;
  void OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string mediaPath) override;

  // Playback was asked for: the keys go to the monitor.
  void PlaybackRequested(kelvra::ui::App*) override { UI_GainKeyboardFocus(); }

  // ---- preferences and commands ----
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;
  bool GetCommandState(std::int32_t command, bool& enabled, bool& checked);

  void UpdateVideoViewport();
  void UpdateTabLabel(const std::u16string& name);
  void LayOutViews(const yului::ui::RectF& rect);
  void ShowSourceMenu(const yului::ui::RectF& globalRect);

  // The layout's node for a class name ending in "DCC" (null: the toolkit's
  // own node of the layout's class).
  yului::ui::UI_NodeP CreateLayoutNode(const std::u16string& className);

  yului::ui::FieldMonitor_SubWindowView* GetVideoView() const { return videoView_.get(); }
  yului::controls::UI_ScrollView* GetVideoScrollView() const { return videoScrollView_.get(); }
  yului::controls::UI_ScrollView* GetWaveformScrollView() const { return waveformScrollView_.get(); }
  kelvra::ui::AudioPeak_SubWindowView* GetAudioPeakView() const { return audioPeakView_.get(); }
  float GetViewCentreX() const { return viewCentre_[0]; }
  float GetViewCentreY() const { return viewCentre_[1]; }

  // The zoom of a "ViewPortConfig" value: 1 for Fit, Overscan and values
  // above 8.
  static float ZoomOf(std::uint32_t config);

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Int = qd::property::Property<std::int32_t, qd::property::kTypeInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;

  kelvra::ui::FieldMonitorLink& Link() const;
  void CreateVideoView();
  void BuildLayout();
  void ConnectLayoutViews();
  void OnVideoScrolled();
  // viewCentre from the rectangle shown at zoom `z` of a W x H picture.
  void TakeCentre(float z, float pictureWidth, float pictureHeight);
  void PictureSize(float* width, float* height) const;
  void SetRecordingFormat(std::int32_t format, bool flaggedOnly);
  void Log(const char* label);

  // What the frame thread queues, and whether the panel still exists when
  // it runs.
  struct Pending {
    std::atomic<bool> alive{true};
    std::atomic<bool> formatQueued{false};
    std::atomic<bool> textureQueued{false};
  };
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();

  UInt viewPortConfig_;
  Int fileFormatDV_;
  UInt recording_;
  UInt removeFlaggedFrames_;
  UInt monitorAR_;
  Float monitorARCustom_;
  UInt visibleLines_;

  float viewCentre_[2] = {0, 0};
  bool updatingViewport_ = false;
  bool connected_ = false;
  boost::intrusive_ptr<yului::controls::UI_ScrollView> videoScrollView_;
  boost::intrusive_ptr<yului::ui::FieldMonitor_SubWindowView> videoView_;
  yului::ui::UI_NodeP layoutRoot_;
  boost::intrusive_ptr<yului::controls::UI_ScrollView> waveformScrollView_;
  boost::intrusive_ptr<kelvra::ui::AudioPeak_SubWindowView> audioPeakView_;
  boost::intrusive_ptr<kelvra::ui::TransportControls_View> transportControls_;
  boost::intrusive_ptr<kelvra::ui::UserNotifications_View> userNotifications_;
};

// Makes Field Monitor panels for the workspace.
class FieldMonitor_TabCreator : public TabCreator {
 public:
  FieldMonitor_TabCreator();
  TabPanel* CreateTabPanel(Workspace* workspace, Frame* frame) override;
};

}  // namespace yulworkspace::workspace
