#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/RecordingUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextTimecode.h"
#include "yului/ui/UI_LayoutView.h"

namespace kelvra::ui {

// The Field Monitor's current-time display: the live source's time code
// while the camera is shown, the player's position as a time code of the
// clip while a clip plays; then typing or dragging a time seeks the player
// there, scrubbing while the value is dragged. Disabled otherwise. UI thread.
class TimeCodeCurrent_View : public yului::ui::UI_LayoutView,
                             public kelvra::appProps::CAppPropsManager,
                             public TimecodeUIListener,
                             public RecordingUIListener,
                             public ClipUIListener,
                             public kelvra::mezzanine::Crossbar::CrossbarUIListener,
                             public qd::property::PropertyNotification {
 public:
  // Builds the "TimeCodeDisplay" layout and joins the application's time
  // code, recording and clip lists and the crossbar's listeners.
  TimeCodeCurrent_View();
  ~TimeCodeCurrent_View() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::TimeCodeCurrent_View"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  // Makes the editable field, once the panel has placed the view.
  void BuildTimecodeField();
  // The field's interactive changes (begin, changing, complete).
  void OnTimecodeEdited(const yului::controls::UI_InteractiveControlChangedMessage& message);

  void CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void RecordingStarted(App*, std::uint32_t) override;
  void RecordingStopped(App*) override;
  void CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t count) override;
  void ClipChanged(App*, CClipInfoPtr clip) override;
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) override;
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  yului::controls::UI_HotTextTimecode* GetField() const { return field_.get(); }
  bool IsScrubbing() const { return scrubbing_; }

 private:
  bool Playing();
  void SetRate(std::int64_t frameDuration);
  void UpdateRange();
  void UpdateEnabled();
  // Keeps what the field shows in the debug values.
  void Publish();

  TransportServices& services_;
  qd::property::Property<std::int64_t, qd::property::kTypeInt64> frameDuration_;
  CClipInfoPtr currentClip_;
  std::int32_t clipCount_ = 0;
  std::int64_t lastShown_ = 0;
  yului::ui::UI_NodeP layout_;
  boost::intrusive_ptr<yului::controls::UI_HotTextTimecode> field_;
  bool scrubbing_ = false;
  std::int64_t dragStart_ = 0;
  bool dragCommit_ = false;
};

}  // namespace kelvra::ui
