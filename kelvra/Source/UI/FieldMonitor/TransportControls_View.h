#pragma once

#include <array>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/FieldMonitor/CommentMarkerHandler.h"
#include "Source/UI/FieldMonitor/RecordControls_View.h"
#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/PlayerUIListener.h"
#include "Source/UI/ProjectUIListener.h"
#include "Source/UI/RecordingUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_PictureSupplyMessage.h"
#include "yului/ui/UI_LayoutView.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// The row of transport buttons under the Field Monitor's audio peak strip,
// the Stop and Record buttons of the record controls, and the handler of
// the application's transport commands: Record and Stop go to the
// application, playback, navigation and in/out points to the crossbar's
// clip player or the clip the monitor shows. Each button is enabled exactly
// when its command can act. UI thread.
class TransportControls_View : public kelvra::mezzanine::Crossbar::CrossbarUIListener,
                               public yului::ui::UI_LayoutView,
                               public kelvra::appProps::CAppPropsManager,
                               public PlayerUIListener,
                               public RecordingUIListener,
                               public ProjectUIListener,
                               public TimecodeUIListener,
                               public ClipUIListener,
                               public zul::uisupport::CommandAttachment,
                               public KeyboardShortcutsUIListener,
                               public kelvra::mezzanine::CommentMarkerHandler {
 public:
  // The buttons, in the order they are set up.
  enum Button {
    kRemoteRecord,
    kPreviousMarker,
    kPreviousAlert,
    kPreviousFrame,
    kPlayPause,
    kNextFrame,
    kNextAlert,
    kNextMarker,
    kStop,
    kRecord,
    kViewSource,
    kSetIn,
    kSetOut,
    kGoToIn,
    kGoToOut,
    kPlayInToOut,
    kButtonCount
  };

  // Builds the "TransportControls_View" layout and joins the application's
  // command handler and listener lists.
  TransportControls_View();
  ~TransportControls_View() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::TransportControls_View"; }

  // Finds the buttons (and takes Stop and Record from the record controls),
  // joins the crossbar and brings every button into its state.
  void SetUpControls(const boost::intrusive_ptr<RecordControls_View>& recordControls);
  void UpdateTooltips();
  // The row keeps every button in the view: in a slot narrower than the
  // layout the buttons narrow alike (never wider than the layout made them).
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // ---- commands ----
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;
  // A click on one of the buttons.
  void OnControlChanged(const yului::controls::UI_ControlChangedMessage& message);
  // The picture a button shows: its base name, "_R" pressed or "_N", and
  // "_D" unless the icon type is 0.
  void OnPictureSupply(yului::controls::UI_PictureSupplyMessage& message);
  std::string PictureName(Button button, std::uint32_t stateFlags, int iconType) const;

  // ---- button states ----
  void RefreshButtons();
  void UpdateLiveButtons();
  void UpdatePlaybackButtons(bool clipMode);
  void UpdateNavigationButtons(bool clipMode);
  void UpdateInOutButtons(bool clipMode);
  void UpdateCommentAtFrame();

  // ---- notifications ----
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) override;
  void OnDeviceArrived(kelvra::mezzanine::Crossbar*) override;
  void OnVideoInputLost(kelvra::mezzanine::Crossbar*) override;
  void PlaybackStarted(App*) override;
  void PlaybackStopped(App*) override;
  void RecordingStarted(App*, std::uint32_t) override;
  void RecordingStopped(App*) override;
  void ProjectClosing(App*) override;
  void ProjectLoaded(App*, qd::property::IPropertySet*) override;
  void CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t count) override;
  void CommentMarkersChanged(App*, CClipInfoPtr clip) override;
  void KeyboardShortcutsChanged(App*) override;

  // ---- comment markers ----
  // Resting on a marker of the peak strip shows its note in the status line
  // after 0.2 s, until the pointer leaves; a double-click adds a marker at
  // the current frame (where none starts yet) while the player rests.
  void OnCommentMarkerHover(const kelvra::mezzanine::PeakStripMark* mark) override;
  void OnCommentMarkerHoverEnd() override;
  void OnCommentMarkerActivate(const kelvra::mezzanine::PeakStripMark* mark) override;
  void UI_DoTimerNotify(std::uint32_t id) override;
  // A new, empty marker at the current frame (a timestamped placeholder's:
  // at its record date's distance from now), as one undo step.
  void AddCommentMarker();
  // The note (or "[Empty Comment Marker]") in the status line for `seconds`
  // (-1: until the hover ends or another message replaces it).
  void ShowCommentText(double seconds);
  // 0 idle, 1 waiting for the hover's time, 2 the note shown.
  int GetHoverState() const { return hoverState_; }

  // ---- what the view holds ----
  yului::controls::UI_PictureButton* GetButton(Button button) const { return buttons_[button].get(); }
  bool IsEnabled(Button button) const;
  bool IsDown(Button button) const;
  std::uint32_t GetRemoteRecord() const { return remoteRecord_.Get(); }
  bool IsPlaying() const { return playing_ != 0; }
  bool MarkerAtFrame() const { return markerAtFrame_; }

 private:
  bool PlayerActive();
  bool ClipMode();
  void Enable(Button button, bool enabled);
  void Record();
  void Stop();
  void PlayPause();
  void PreviousAlert();
  void NextAlert();
  void PreviousMarker();
  void NextMarker();
  void SetIn();
  void SetOut();
  void ClearIn();
  void ClearOut();
  void GoTo(bool in);
  void PlayInToOut();
  void PlayToOut();
  void ToggleRemoteRecord();
  bool CanAddCommentMarker();

  TransportServices& services_;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> remoteRecord_;
  bool markerAtFrame_ = false;
  bool projectOpen_ = false;
  bool inputPresent_ = false;
  std::int32_t selectionCount_ = 0;
  std::int64_t frameDuration_;
  CClipInfoPtr currentClip_;
  yului::ui::UI_NodeP root_;
  yului::ui::UI_NodeP centerControls_;
  std::array<boost::intrusive_ptr<yului::controls::UI_PictureButton>, kButtonCount> buttons_;
  std::int32_t playing_ = 0;
  std::int64_t currentTime_ = -1;
  bool remoteDown_ = false;
  bool setUp_ = false;
  // The buttons' widths in the layout, left to right.
  std::vector<float> layoutWidths_;
  // The note the status line shows for a hovered marker or the marker at
  // the current frame (a note holds up to 131 characters).
  std::u16string commentText_;
  const std::uint32_t hoverTimerId_;
  int hoverState_ = 0;
};

}  // namespace kelvra::ui
