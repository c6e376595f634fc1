#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <string>

#include "Source/UI/Dialogs/DialogBase.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/controls/UI_TextEdit.h"

namespace kelvra::ui {

// "Camera Date/Time for Auto-Matching": a running clock showing the
// computer's local time plus the camera's offset, whose date and time the
// user sets to what the camera's clock showed. Editing a time field stops
// the clock on the typed time; Set Time takes it and runs the clock again.
// The result is the offset (camera minus computer time, whole seconds);
// Cancel gives back the offset it was opened with. Modal, UI thread.
class CameraOffsetDialog : public DialogBase {
 public:
  CameraOffsetDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  ~CameraOffsetDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::CameraOffsetDialog"; }

  // The offset to show and to restore on Cancel (not-a-date-time: none).
  void SetOffset(const boost::posix_time::time_duration& offset);
  const boost::posix_time::time_duration& GetOffset() const { return offset_; }
  // Whether the clock runs (it stops while a typed time waits for Set Time).
  bool IsClockRunning() const { return timer_ != 0; }

  // Each field is one or two digits, hours below 24 (12-hour clock: at most
  // 12), minutes and seconds below 60.
  bool AreTimeFieldsValid() const;

  void UI_DoTimerNotify(std::uint32_t id) override;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

  void BuildControls();
  void UpdateControls();
  void ApplyEnteredTime();
  void StartClock();
  void StopClock();
  bool TwentyFourHours() const { return use24_.Get() == 1u; }
  boost::posix_time::ptime Shown() const;
  void OnTimeFieldChanged(yului::controls::UI_TextEdit* field,
                          const yului::controls::UI_InteractiveControlChangedMessage& message);
  void OnDatePopupChanged();
  void On24HourClockChanged();
  void OnSetTimeButton();
  void OnPostClose(int response);
  static void LogEvent(const char* label);

  UInt use24_;
  boost::posix_time::time_duration offset_{boost::posix_time::not_a_date_time};
  boost::posix_time::time_duration offsetAtOpen_{boost::posix_time::not_a_date_time};
  // The year the popup's first item stands for: 2000, or the shown year
  // when that is earlier.
  int firstYear_ = 2000;
  bool editing_ = false;
  std::uint32_t timer_ = 0;

  boost::intrusive_ptr<yului::controls::UI_TextEdit> hours_, minutes_, seconds_;
  std::u16string lastHours_, lastMinutes_, lastSeconds_;
  boost::intrusive_ptr<yului::controls::UI_Popup> day_, month_, year_, ampm_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> check24_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> setTime_;
};

// Runs the dialog over `parent` for the stored offset text and gives the
// text to store, whatever the answer: what Edit > Camera Date/Time and the
// Auto-Match import's Change Time do.
std::string RunCameraOffsetDialogOver(yului::ui::UI_Node* parent, const std::string& stored);

}  // namespace kelvra::ui
