/*
 * Lets the user set a ticking date and time, and keeps the answer as a difference from the
 * computer's clock, not as a time. UpdateControls draws the controls from offset_ plus the current
 * time, once a second while the timer runs; ApplyEnteredTime and OnDatePopupChanged go the other
 * way and compute offset_ from the controls. Finishing an edit in a time field stops the timer, so
 * the typed digits stay until Set Time or OK reads them. RunCameraOffsetDialogOver wraps it all
 * from stored text to stored text.
 */
#include "Source/UI/Dialogs/CameraOffsetDialog.h"

#include <algorithm>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdio>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/Dialogs/CameraOffset.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/ui/UI_NodeManager.h"

namespace kelvra::ui {

namespace bpt = boost::posix_time;
namespace greg = boost::gregorian;
using yului::controls::UI_ControlChangedMessage;
using yului::controls::UI_InteractiveControlChangedMessage;
using yului::controls::UI_TextEdit;

namespace {

constexpr int kLastListedYear = 2030;
// Localization keys with the English default after the equals sign. The order matters: a popup
// index is the month number less one.
constexpr const char* kMonths[] = {"$$$/Kelvra/DateTimeControl/Month/January=January",
                                   "$$$/Kelvra/DateTimeControl/Month/February=February",
                                   "$$$/Kelvra/DateTimeControl/Month/March=March",
                                   "$$$/Kelvra/DateTimeControl/Month/April=April",
                                   "$$$/Kelvra/DateTimeControl/Month/May=May",
                                   "$$$/Kelvra/DateTimeControl/Month/June=June",
                                   "$$$/Kelvra/DateTimeControl/Month/July=July",
                                   "$$$/Kelvra/DateTimeControl/Month/August=August",
                                   "$$$/Kelvra/DateTimeControl/Month/September=September",
                                   "$$$/Kelvra/DateTimeControl/Month/October=October",
                                   "$$$/Kelvra/DateTimeControl/Month/November=November",
                                   "$$$/Kelvra/DateTimeControl/Month/December=December"};

std::u16string Number(unsigned value, const char* format) {
  // Sixteen characters hold the ten digits of the largest 32-bit value and the terminator. The
  // format must take exactly one unsigned argument.
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return yulcore::ToUTF16(text);
}

// One or two digits, as a number; -1 for anything else (an empty field,
// a pasted "1a2").
int FieldNumber(const UI_TextEdit* field) {
  // A field the layout lacks counts as 0, so it does not make the whole time invalid.
  if (field == nullptr) return 0;
  const std::u16string text = field->GetValue();
  if (text.empty() || text.size() > 2) return -1;
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    // "07" goes 0, then 0 * 10 + 7 = 7, so leading zeros do no harm.
    value = value * 10 + (c - u'0');
  }
  return value;
}

// `shown` - `now` as the dialog keeps it: whole seconds, 0 when equal.
bpt::time_duration Difference(const bpt::ptime& shown, const bpt::ptime& now) {
  // Shown 10:00:00 against now 10:30:00 gives -(00:30:00), an offset of minus half an hour.
  if (shown > now) return shown - now;
  if (shown < now) return -(now - shown);
  return bpt::time_duration(0, 0, 0);
}

}  // namespace

CameraOffsetDialog::CameraOffsetDialog(yului::drawbot::SupplierInterface* supplier,
                                       yului::ui::UI_Node* parent)
    : DialogBase(supplier,
                 "$$$/CameraOffsetDialog/CameraOffsetDialogTitle=Camera Date/Time for Auto-Matching", parent),
      use24_(QDGetAtom("Use24HourClock"), appProps::DefaultUInt32("Use24HourClock"),
             appProps->application.Get()) {
  BuildLayout("CameraOffsetDialog");
  // Without a layout there are no controls and no timer, but the callback below is still set, so
  // closing goes through OnPostClose either way.
  if (content_) BuildControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

// Covers a dialog destroyed without being closed; after a normal close the timer is already gone
// and StopClock does nothing.
CameraOffsetDialog::~CameraOffsetDialog() { StopClock(); }

void CameraOffsetDialog::BuildControls() {
  FrameGroup("ID_OUTLINE_DATE");
  FrameGroup("ID_OUTLINE_TIME");
  for (auto [field, id] : {std::pair{&hours_, "ID_EDIT_HOURS"}, std::pair{&minutes_, "ID_EDIT_MINUTES"},
                           std::pair{&seconds_, "ID_EDIT_SECONDS"}}) {
    *field = FindControl<UI_TextEdit>(nodes_, id);
    if (!*field) continue;
    UI_TextEdit* edit = field->get();
    // The callback outlives the loop, so it captures the plain pointer by value. The member that
    // was just assigned keeps the control alive.
    edit->NotifyWhenChangedInteractively(
        [this, edit](const UI_InteractiveControlChangedMessage& m) { OnTimeFieldChanged(edit, m); });
    edit->SetWantsKeyboardFocus(true);
  }
  ampm_ = FindControl<yului::controls::UI_Popup>(nodes_, "ID_POPUP_AMPM");
  if (ampm_) {
    ampm_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { ApplyEnteredTime(); });
    ampm_->SetWantsKeyboardFocus(true);
  }
  check24_ = FindControl<yului::controls::UI_Checkbox>(nodes_, "ID_CHK_24HOUR");
  if (check24_) {
    check24_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { On24HourClockChanged(); });
    check24_->SetWantsKeyboardFocus(true);
    check24_->SetValue(TwentyFourHours() ? 1 : 0);
  }
  for (auto [popup, id] : {std::pair{&day_, "ID_POPUP_DAY"}, std::pair{&month_, "ID_POPUP_MONTH"},
                           std::pair{&year_, "ID_POPUP_YEAR"}}) {
    *popup = FindControl<yului::controls::UI_Popup>(nodes_, id);
    if (!*popup) continue;
    (*popup)->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnDatePopupChanged(); });
    (*popup)->SetWantsKeyboardFocus(true);
  }
  setTime_ = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_BTN_SET_TIME");
  if (setTime_) {
    setTime_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnSetTimeButton(); });
    setTime_->SetWantsKeyboardFocus(true);
  }
  layoutdialog::SetUpButtons(*this, nodes_);
  // Fills the controls at once instead of leaving them blank until the first tick. No offset is
  // set yet, so this shows the computer's own time until SetOffset is called.
  UpdateControls();
  StartClock();
}

void CameraOffsetDialog::SetOffset(const bpt::time_duration& offset) {
  offset_ = offset;
  // Remembered for Cancel, so this is to be called before the dialog runs, not for changes made
  // while it is open.
  offsetAtOpen_ = offset;
  UpdateControls();
}

bpt::ptime CameraOffsetDialog::Shown() const {
  const bpt::ptime now = cameraoffset::LocalNow();
  // Adding a special offset would give a special time, whose date and time of day cannot be shown.
  return offset_.is_special() ? now : now + offset_;
}

void CameraOffsetDialog::StartClock() {
  // Removes a running timer first, so the dialog never holds two and timer_ names the one
  // installed.
  StopClock();
  timer_ = yului::ui::UI_NodeManager::Get().GetUniqueTimerID();
  UI_InstallTimer(1.0, timer_);
}

void CameraOffsetDialog::StopClock() {
  // Zero stands for no timer, which makes repeated calls harmless and is what IsClockRunning and
  // OnSetTimeButton test.
  if (timer_ == 0) return;
  UI_RemoveTimer(timer_);
  timer_ = 0;
}

void CameraOffsetDialog::UI_DoTimerNotify(std::uint32_t id) {
  // Ticks are skipped during an edit, as a redraw would overwrite the digits being typed.
  if (id == timer_ && !editing_) UpdateControls();
}

void CameraOffsetDialog::UpdateControls() {
  const bpt::ptime shown = Shown();
  const bpt::time_duration time = shown.time_of_day();
  const bool h24 = TwentyFourHours();
  unsigned hours = static_cast<unsigned>(time.hours());
  const bool pm = !h24 && hours > 12;
  if (pm) hours -= 12;
  auto show = [](UI_TextEdit* field, std::u16string text, std::u16string& last) {
    // The last text is renewed with the field, so a refused keystroke in OnTimeFieldChanged falls
    // back to what was shown here.
    last = text;
    if (field != nullptr) field->SetValue(text);
  };
  show(hours_.get(), Number(hours, "%02u"), lastHours_);
  show(minutes_.get(), Number(static_cast<unsigned>(time.minutes()), "%02u"), lastMinutes_);
  show(seconds_.get(), Number(static_cast<unsigned>(time.seconds()), "%02u"), lastSeconds_);
  if (ampm_) {
    ampm_->DeleteAllItems();
    if (h24) {
      ampm_->AddItem(Localize("$$$/Kelvra/DateTimeControl/AMPM24hr/24hour=24"));
      ampm_->SetValue(0);
      ampm_->UI_SetDisabled(true);
    } else {
      ampm_->AddItem(Localize("$$$/Kelvra/DateTimeControl/AMPM24hr/AM=AM"));
      ampm_->AddItem(Localize("$$$/Kelvra/DateTimeControl/AMPM24hr/PM=PM"));
      ampm_->SetValue(pm ? 1 : 0);
      ampm_->UI_SetDisabled(false);
    }
  }
  const greg::date date = shown.date();
  if (day_) {
    day_->DeleteAllItems();
    // The day list is as long as the shown month: February 2024 gets 29 items, and the 29th has
    // index 28.
    const unsigned last = greg::gregorian_calendar::end_of_month_day(date.year(), date.month());
    for (unsigned d = 1; d <= last; ++d) day_->AddItem(Number(d, "%u"));
    day_->SetValue(static_cast<int>(date.day()) - 1);
  }
  if (month_) {
    month_->DeleteAllItems();
    for (const char* key : kMonths) month_->AddItem(Localize(key));
    month_->SetValue(static_cast<int>(date.month()) - 1);
  }
  if (year_) {
    // The list reaches the shown year, so it can always be selected.
    const int year = date.year();
    // For 2024 the list starts at 2000 and index 24 is selected; for 1995 it starts at 1995 with
    // index 0. The handlers add firstYear_ to the index to get the year back, so it must change
    // together with the list.
    firstYear_ = std::min(2000, year);
    year_->DeleteAllItems();
    for (int y = firstYear_; y <= std::max(kLastListedYear, year); ++y) year_->AddItem(Number(y, "%u"));
    year_->SetValue(year - firstYear_);
  }
  UI_Invalidate();
}

bool CameraOffsetDialog::AreTimeFieldsValid() const {
  const int h = FieldNumber(hours_.get()), m = FieldNumber(minutes_.get()), s = FieldNumber(seconds_.get());
  // An empty field reads as -1 and so makes the time invalid, like any other text that is not one
  // or two digits.
  if (h < 0 || m < 0 || s < 0) return false;
  return h < (TwentyFourHours() ? 24 : 13) && m < 60 && s < 60;
}

void CameraOffsetDialog::OnTimeFieldChanged(UI_TextEdit* field,
                                            const UI_InteractiveControlChangedMessage& message) {
  // Any field other than hours or minutes is taken to be the seconds.
  std::u16string* last = field == hours_.get()     ? &lastHours_
                         : field == minutes_.get() ? &lastMinutes_
                                                   : &lastSeconds_;
  switch (message.GetChangeMessage()) {
    case yului::controls::kChangeBegin:
      editing_ = true;
      break;
    case yului::controls::kChangeChanging: {
      editing_ = true;
      int start = 0, end = 0;
      // The selection is read before SetValue replaces the text, because it is needed to put the
      // caret back.
      field->GetSelection(start, end);
      // All three fields are checked, not just the edited one. Typing a 5 after "12" gives "125",
      // which is refused: "12" comes back and the caret moves from 3 to 2, where it was before the
      // key.
      if (AreTimeFieldsValid()) {
        *last = field->GetValue();
      } else {
        field->SetValue(*last);
        field->SetSelection(std::max(start - 1, 0), std::max(end - 1, 0));
      }
      break;
    }
    case yului::controls::kChangeComplete:
      // The clock stops and keeps the typed time on screen for Set Time.
      StopClock();
      editing_ = false;
      UI_Invalidate();
      break;
    // Any other message ends the edit without stopping the clock, so a running clock overwrites
    // the field at its next tick.
    default:
      editing_ = false;
      UI_Invalidate();
      break;
  }
}

void CameraOffsetDialog::ApplyEnteredTime() {
  // Nothing usable was entered: offset_ stays as it was and the controls are drawn from it again.
  if (!AreTimeFieldsValid() || !day_ || !month_ || !year_) {
    UpdateControls();
    return;
  }
  try {
    // The popups give indexes from 0, hence the additions. The date class throws for a day the
    // month does not have, such as 31 April, and the handler below then leaves offset_ alone.
    const greg::date date(static_cast<unsigned short>(firstYear_ + year_->GetValue()),
                          static_cast<unsigned short>(month_->GetValue() + 1),
                          static_cast<unsigned short>(day_->GetValue() + 1));
    bpt::ptime entered(date, bpt::hours(FieldNumber(hours_.get())) +
                                 bpt::minutes(FieldNumber(minutes_.get())) +
                                 bpt::seconds(FieldNumber(seconds_.get())));
    if (!TwentyFourHours() && ampm_ && ampm_->GetValue() == 1) entered += bpt::hours(12);
    // An entry of 10:05:00 while the computer says 10:00:00 gives an offset of 00:05:00.
    offset_ = Difference(entered, cameraoffset::LocalNow());
  } catch (const std::exception&) {
    // A date the popups cannot make: the entry is thrown away.
  }
  UpdateControls();
}

void CameraOffsetDialog::OnDatePopupChanged() {
  if (!day_ || !month_ || !year_) return;
  try {
    const unsigned short year = static_cast<unsigned short>(firstYear_ + year_->GetValue());
    const unsigned short month = static_cast<unsigned short>(month_->GetValue() + 1);
    const unsigned short last = greg::gregorian_calendar::end_of_month_day(year, month);
    // The day list still belongs to the month shown before. Going from 31 January to April
    // therefore clamps the day to 30, where building the date would otherwise throw.
    const unsigned short day =
        std::min<unsigned short>(static_cast<unsigned short>(day_->GetValue() + 1), last);
    const bpt::ptime shown(greg::date(year, month, day), Shown().time_of_day());
    offset_ = Difference(shown, cameraoffset::LocalNow());
  } catch (const std::exception&) {
  }
  UpdateControls();
}

void CameraOffsetDialog::On24HourClockChanged() {
  // Stored as exactly 1 or 0, since TwentyFourHours tests for 1. The redraw then converts the
  // hours and refills the AM/PM popup.
  if (check24_) use24_ = check24_->GetValue() != 0 ? 1u : 0u;
  UpdateControls();
}

void CameraOffsetDialog::OnSetTimeButton() {
  // While the clock runs no typed time is waiting, so the button does nothing.
  if (timer_ != 0) return;
  // The fields must be read before the clock starts, because its ticks redraw them from offset_.
  ApplyEnteredTime();
  StartClock();
  LogEvent("Set Time");
}

void CameraOffsetDialog::OnPostClose(int response) {
  // Stops the ticks first, whatever the answer.
  StopClock();
  if (response == yului::ui::UI_DialogViewContainer::kOK) {
    // OK also takes a typed time for which Set Time was not pressed.
    ApplyEnteredTime();
    LogEvent("OK");
  } else {
    offset_ = offsetAtOpen_;
    LogEvent("Cancel");
  }
}

void CameraOffsetDialog::LogEvent(const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent("Project", "Camera Date/Time Dialog", label, 0, 0);
}

std::string RunCameraOffsetDialogOver(yului::ui::UI_Node* parent, const std::string& stored) {
  // The pointer keeps the dialog alive past RunModal, so its offset can still be read below.
  boost::intrusive_ptr<CameraOffsetDialog> dialog(new CameraOffsetDialog(DialogSupplier(), parent));
  // Must come before RunModal, as it also sets the value Cancel returns to. Text that does not
  // read comes back as "00:00:00" if the dialog is cancelled.
  dialog->SetOffset(cameraoffset::Read(stored, cameraoffset::LocalNow()));
  dialog->SetOkButtonOnFocus(true);
  dialog->RunModal();
  return cameraoffset::Write(dialog->GetOffset());
}

}  // namespace kelvra::ui
