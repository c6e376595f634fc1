// Camera Date/Time for Auto-Matching on the manual clock with the time zone
// fixed: the running clock, typed times, the date popups, Set Time, OK and
// Cancel, and the offset text the command stores (judged by python3's
// datetime arithmetic).
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdlib>
#include <ctime>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/CameraOffset.h"
#include "Source/UI/Dialogs/CameraOffsetDialog.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "testing/Tools.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

namespace bpt = boost::posix_time;
using yului::controls::UI_Checkbox;
using yului::controls::UI_Popup;
using yului::controls::UI_TextEdit;
using yului::harness::DialogScript;
using yului::harness::UiDriver;

// Drives the camera date/time dialog through its controls and checks the offset it yields: the
// shown camera time minus the computer's local time. The fixture fixes the zone and sets a manual
// clock, so the expected times can be worked out by hand. A test sets the clock, opens the dialog,
// types or chooses in controls found by id, and then closes it through a scripted answer to its
// modal run. Several expected offsets come from a python3 run, a second implementation of the same
// arithmetic. One test goes through the application command instead, to see which text is stored
// after Cancel.
constexpr std::uint64_t kFileTimeOf1970 = 116444736000000000ull;

// The process in a fixed zone for the test, put back after it.
class FixedZone {
 public:
  // Must run before anything converts to local time, as it changes the environment of the whole
  // process.
  explicit FixedZone(const char* zone) {
    // The text is copied into old_ before setenv, because the pointer from getenv may not outlive
    // a change to the variable.
    if (const char* tz = std::getenv("TZ")) old_ = tz, had_ = true;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ now, rather than keep the zone it had worked out
    // before.
    tzset();
  }
  // A variable that was not set is removed again; setting it to an empty text would leave a
  // different state behind.
  ~FixedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from one that was set but empty; old_ is empty in both cases.
  bool had_ = false;
};

// Member order matters: zone is built first and destroyed last, so the application and the dialog
// live wholly in the Berlin zone. dialog comes last, so its reference is dropped while the pump
// and the application still exist.
struct CameraOffsetDialogTest : ::testing::Test {
  FixedZone zone{"Europe/Berlin"};
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  DialogScript script;
  boost::intrusive_ptr<CameraOffsetDialog> dialog;

  // The computer's clock at a UTC time ("2009-03-10 11:30:00" is 12:30 in
  // Berlin).
  void SetUtc(const char* utc) {
    const bpt::ptime t = bpt::time_from_string(utc);
    // The cast needs a time from 1970 on; an earlier one would wrap to a huge unsigned value.
    const std::uint64_t seconds =
        static_cast<std::uint64_t>((t - bpt::ptime(boost::gregorian::date(1970, 1, 1))).total_seconds());
    // File time counts 100 ns steps from 1601, so a second is 10,000,000 of them. 2009-03-10
    // 11:30:00 is 1236684600 seconds after 1970, which gives 128811582000000000.
    pump.Clock().SetFileTime(kFileTimeOf1970 + seconds * 10000000ull);
  }
  // The clock mode is written before the dialog is built, so its controls start out in that mode.
  // The default offset stands for none. Calling it again drops the reference to the former dialog,
  // which lets a test open one per table row.
  void Open(bool h24, const bpt::time_duration& offset = bpt::not_a_date_time) {
    app->Use24HourClock = h24 ? 1u : 0u;
    dialog = new CameraOffsetDialog(DialogSupplier(), nullptr);
    dialog->SetOffset(offset);
  }
  // The pointer is borrowed from the dialog and must not be kept past the next Open. EXPECT_NE
  // does not stop the test, so a wrong id is named in the output just before the caller
  // dereferences null.
  template <class T>
  T* Get(const char* id) {
    T* node = FindControl<T>(dialog->GetNodeMap(), id).get();
    EXPECT_NE(node, nullptr) << id;
    return node;
  }
  std::string Text(const char* id) { return yulcore::ToUTF8(Get<UI_TextEdit>(id)->GetValue()); }
  // Joins the field texts as they are shown, so a missing leading zero counts as a difference.
  std::string Time() {
    return Text("ID_EDIT_HOURS") + ":" + Text("ID_EDIT_MINUTES") + ":" + Text("ID_EDIT_SECONDS");
  }
  std::string Popup(const char* id) { return yulcore::ToUTF8(Get<UI_Popup>(id)->GetValueString()); }
  std::string Date() {
    return Popup("ID_POPUP_DAY") + " " + Popup("ID_POPUP_MONTH") + " " + Popup("ID_POPUP_YEAR");
  }
  // A keystroke's result in a field: its text with the caret at its end.
  void Type(const char* id, const std::u16string& text) {
    auto* field = Get<UI_TextEdit>(id);
    field->SetValue(text);
    field->SetSelection(static_cast<int>(text.size()), static_cast<int>(text.size()));
    // Comes after the text and the caret are in place, since the handling of a rejected entry
    // depends on both.
    field->OnEdited();
  }
  // Tells the dialog that the entry is finished, a separate message from the per-keystroke one
  // that Type raises.
  void EndEdit(const char* id) {
    Get<UI_TextEdit>(id)->SendInteractiveMessage(yului::controls::kChangeComplete);
  }
  // The index counts from 0, so month 1 is February and 5 is June. SendControlMessages then
  // reports the choice to the dialog, as a user's pick would.
  void Choose(const char* id, int index) {
    auto* popup = Get<UI_Popup>(id);
    popup->SetValue(index);
    popup->SendControlMessages();
  }
  // The answer is queued before RunModal, which does not return until the dialog has been ended.
  // Edits made before this call have already reached the dialog through the control messages.
  void Close(int response) {
    script.Answer("CameraOffsetDialog", [response](yului::ui::OS_Dialog& d) { d.EndDialog(response); });
    dialog->RunModal();
  }
};

// python3's datetime: (entered - now) as the offset text, for times in
// Berlin.
std::string PythonOffset(const std::string& entered, const std::string& now) {
  // The sign is taken off before the divisions because // rounds down: -3605 seconds becomes 3605
  // and prints as -01:00:05. Hours are not wrapped at 24, so 28 days print as 672:00:00. The
  // script uses single quotes only, as the shell argument around it is in double quotes.
  const std::string code =
      "from datetime import datetime as d; "
      "s=(d.fromisoformat('" +
      entered + "')-d.fromisoformat('" + now +
      "')).total_seconds(); "
      "n=s<0; s=abs(int(s)); print(('-' if n else '')+'%02d:%02d:%02d'%(s//3600,s//60%60,s%60))";
  // print ends its output with a line break, which the loop below strips so that the text compares
  // equal.
  std::string out = testkit::RunTool("python3 -c \"" + code + "\"");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Berlin is one hour ahead of UTC on this date, so local time is 12:30:00; less 1:00:05 that is
// 11:29:55.
TEST_F(CameraOffsetDialogTest, TheClockRunsOnTheComputersLocalTimePlusTheOffset) {
  SetUtc("2009-03-10 11:30:00");
  Open(true, bpt::hours(-1) - bpt::seconds(5));
  EXPECT_EQ(Time(), "11:29:55");
  EXPECT_EQ(Date(), "10 March 2009");
  EXPECT_EQ(Popup("ID_POPUP_AMPM"), "24");
  // With a 24-hour clock there is no half of the day to choose, so the popup shows "24" and takes
  // no input.
  EXPECT_TRUE(Get<UI_Popup>("ID_POPUP_AMPM")->UI_IsDisabled());
  EXPECT_EQ(Get<UI_Popup>("ID_POPUP_YEAR")->GetItems().size(), 31u);
  // The argument is in milliseconds: three seconds on the clock move the shown time by three
  // seconds.
  pump.Advance(3000);
  EXPECT_EQ(Time(), "11:29:58");
  Close(yului::ui::UI_DialogViewContainer::kCancel);
}

TEST_F(CameraOffsetDialogTest, TwelveHourModeShowsNoonAsTwelveAMAndPMAddsTwelveHours) {
  SetUtc("2009-03-10 11:30:00");  // 12:30:00 in Berlin
  Open(false);
  EXPECT_EQ(Time(), "12:30:00");
  EXPECT_EQ(Popup("ID_POPUP_AMPM"), "AM");
  // Index 1 is PM. It adds twelve hours to 12:30 on 10 March, giving 00:30 on the 11th, so the
  // date popups move as well. The offset changes at once, before OK.
  Choose("ID_POPUP_AMPM", 1);
  const std::string expected = PythonOffset("2009-03-11 00:30:00", "2009-03-10 12:30:00");
  // Pins python3's own answer, so a failed run of the tool shows up here and is not mistaken for a
  // fault of the dialog.
  EXPECT_EQ(expected, "12:00:00");
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()), expected);
  EXPECT_EQ(Date(), "11 March 2009");
  Close(yului::ui::UI_DialogViewContainer::kOK);
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()), expected);
}

TEST_F(CameraOffsetDialogTest, AFieldTakesOnlyOneOrTwoDigitsWithinItsRange) {
  SetUtc("2009-03-10 11:30:00");
  const struct {
    bool h24;
    const char* field;
    std::u16string typed;
    // True if the typed text stays exactly as typed ("7" is not padded); false if the field goes
    // back to its text before the keystroke.
    bool kept;
  } rows[] = {
      {false, "ID_EDIT_HOURS", u"13", false}, {false, "ID_EDIT_HOURS", u"12", true},
      {true, "ID_EDIT_HOURS", u"23", true},   {true, "ID_EDIT_HOURS", u"24", false},
      {true, "ID_EDIT_MINUTES", u"59", true}, {true, "ID_EDIT_SECONDS", u"60", false},
      {true, "ID_EDIT_HOURS", u"1a", false},  {true, "ID_EDIT_HOURS", u"1a2", false},
      {true, "ID_EDIT_MINUTES", u"", false},  {true, "ID_EDIT_SECONDS", u"7", true},
      {true, "ID_EDIT_HOURS", u"+1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " '" + yulcore::ToUTF8(row.typed) + "'" +
                 (row.h24 ? " 24h" : " 12h"));
    Open(row.h24);
    // Read after Open, because each row has a new dialog whose fields start from the clock.
    const std::u16string before = Get<UI_TextEdit>(row.field)->GetValue();
    Type(row.field, row.typed);
    auto* field = Get<UI_TextEdit>(row.field);
    EXPECT_EQ(field->GetValue(), row.kept ? row.typed : before);
    if (!row.kept) {
      int start = 0, end = 0;
      // A rejected entry leaves the caret one place before where it was, but not below 0. For
      // "1a2" the caret is held to 2 and steps back to 1; for an empty text it stays at 0.
      field->GetSelection(start, end);
      // The field holds two characters at most.
      EXPECT_EQ(start, std::max(std::min(static_cast<int>(row.typed.size()), 2) - 1, 0));
    }
    // Applying never throws and keeps only a valid entry.
    Close(yului::ui::UI_DialogViewContainer::kOK);
    // The dialog was opened with no offset, so this also shows that OK turns "none" into an
    // ordinary duration.
    EXPECT_FALSE(dialog->GetOffset().is_special());
  }
}

TEST_F(CameraOffsetDialogTest, ADayBeyondTheChosenMonthBecomesItsLastDay) {
  SetUtc("2009-01-31 09:00:00");
  Open(true);
  // Index 1 is February. The shown day is the 31st and 2009 is no leap year, so the day falls to
  // 28 and the day list shrinks with it. The time of day stays, and the offset becomes 28 whole
  // days.
  Choose("ID_POPUP_MONTH", 1);
  EXPECT_EQ(Date(), "28 February 2009");
  EXPECT_EQ(Get<UI_Popup>("ID_POPUP_DAY")->GetItems().size(), 28u);
  EXPECT_EQ(Time(), "10:00:00");
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()),
            PythonOffset("2009-02-28 10:00:00", "2009-01-31 10:00:00"));
  Close(yului::ui::UI_DialogViewContainer::kCancel);
}

TEST_F(CameraOffsetDialogTest, SetTimeActsOnlyOnAStoppedClockAndCancelRestoresTheOpeningOffset) {
  SetUtc("2009-03-10 11:30:00");
  Open(true, bpt::minutes(5));
  // Pressed while the clock runs: the offset must stay and no event may be recorded.
  Get<yului::controls::UI_TextButton>("ID_BTN_SET_TIME")->SendControlMessages();
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()), "00:05:00") << "the clock runs: nothing happens";
  EXPECT_TRUE(app.Events().empty());

  Type("ID_EDIT_HOURS", u"14");
  EndEdit("ID_EDIT_HOURS");
  EXPECT_FALSE(dialog->IsClockRunning());
  // Five seconds pass on the computer's clock while the dialog's own clock stands still.
  pump.Advance(5000);
  EXPECT_EQ(Text("ID_EDIT_HOURS"), "14") << "a stopped clock keeps the typed time";
  // Takes the fields as they stand and starts the clock again: 14:35:00 less the present 12:30:05
  // is 02:04:55, so the wait comes off the offset.
  Get<yului::controls::UI_TextButton>("ID_BTN_SET_TIME")->SendControlMessages();
  EXPECT_TRUE(dialog->IsClockRunning());
  // 14:35:00 typed at 12:30:00 + 5 min, taken five seconds later.
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()),
            PythonOffset("2009-03-10 14:35:00", "2009-03-10 12:30:05"));

  Type("ID_EDIT_MINUTES", u"00");
  EndEdit("ID_EDIT_MINUTES");
  Get<yului::controls::UI_TextButton>("ID_BTN_SET_TIME")->SendControlMessages();
  // Any other value will do; it gives the Cancel below something to undo.
  EXPECT_NE(cameraoffset::Write(dialog->GetOffset()), "00:05:00");
  Close(yului::ui::UI_DialogViewContainer::kCancel);
  // Cancel goes back to the offset given to Open, past both uses of Set Time.
  EXPECT_EQ(cameraoffset::Write(dialog->GetOffset()), "00:05:00");
  // The button was pressed three times but is recorded twice, as the press on the running clock
  // leaves no event.
  EXPECT_EQ(app.Events(), (std::vector<std::string>{"Project / Camera Date/Time Dialog / Set Time",
                                                    "Project / Camera Date/Time Dialog / Set Time",
                                                    "Project / Camera Date/Time Dialog / Cancel"}));
}

TEST_F(CameraOffsetDialogTest, TheYearListReachesAShownYearOutsideTheUsualRange) {
  SetUtc("2009-03-10 11:30:00");
  // The offsets are whole days in hours: 3650 days before 10 March 2009 is 13 March 1999, and 8030
  // days after it is 5 March 2031.
  const struct {
    bpt::time_duration offset;
    const char* year;
  } rows[] = {
      {-bpt::hours(24 * 3650), "1999"},
      {bpt::hours(24 * 8030), "2031"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.year);
    Open(true, row.offset);
    EXPECT_EQ(Popup("ID_POPUP_YEAR"), row.year);
    // Choosing a month keeps the shown year.
    Choose("ID_POPUP_MONTH", 5);
    EXPECT_EQ(Popup("ID_POPUP_YEAR"), row.year);
    EXPECT_EQ(Popup("ID_POPUP_MONTH"), "June");
    Close(yului::ui::UI_DialogViewContainer::kOK);
    // The clock has not moved since Open, so local time plus the accepted offset must still fall
    // in the shown year.
    EXPECT_EQ(std::to_string((cameraoffset::LocalNow() + dialog->GetOffset()).date().year()), row.year);
  }
}

TEST_F(CameraOffsetDialogTest, StoredOffsetTextsReadSafelyAndWriteBackReadable) {
  SetUtc("2009-03-10 11:30:00");
  const bpt::ptime now = cameraoffset::LocalNow();
  // Hours above 24 and fractions of a second are kept as written. Of the out-of-range rows,
  // -400000 hours is about 45 years back, hence before 1970; 99999999 hours is over 11,000 years
  // ahead, and the last number does not fit in 64 bits.
  const struct {
    const char* stored;
    const char* written;  // what the command stores after Cancel
  } rows[] = {
      {"00:00:00", "00:00:00"},
      {"-01:00:00", "-01:00:00"},
      {"01:02:03.500000", "01:02:03.500000"},
      {"26:00:00", "26:00:00"},
      // An edited file: none, stored as a text that reads.
      {"not-a-date-time", "00:00:00"},
      {"garbage", "00:00:00"},
      {"", "00:00:00"},
      {"1a2", "00:00:00"},
      {"12:xx:00", "00:00:00"},
      {"--1:00:00", "00:00:00"},
      // A camera time before 1970 or after 9999.
      {"-400000:00:00", "00:00:00"},
      {"99999999:00:00", "00:00:00"},
      {"9999999999999999999999:00:00", "00:00:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    app->CameraOffsetString = std::string(row.stored);
    script.AnswerCancel("CameraOffsetDialog");
    // The command runs the dialog modally, so its answer has to be queued beforehand.
    EXPECT_TRUE(app->OnCommand(35215));
    // Cancel keeps a readable text, while an unreadable one is still replaced by the zero offset.
    EXPECT_EQ(app->CameraOffsetString.Get(), row.written);
    // Fails if a stored text other than zero no longer reads as an offset; the zero rows are
    // exempt.
    EXPECT_FALSE(cameraoffset::Read(app->CameraOffsetString.Get(), now).is_special() &&
                 std::string(row.written) != "00:00:00");
  }
  EXPECT_EQ(cameraoffset::Write(bpt::not_a_date_time), "00:00:00");
  // No answer is left over, so the command did open the dialog for each row.
  EXPECT_EQ(script.Remaining(), 0u);
}

TEST_F(CameraOffsetDialogTest, TheDialogAsAUserSeesIt) {
  SetUtc("2009-03-10 11:30:00");
  Open(false);
  EXPECT_EQ(dialog->GetTitle(), u"Camera Date/Time for Auto-Matching");
  // The driver works inside the answer, while the modal loop has the dialog open. The sizes
  // checked there are lower bounds, not an exact layout.
  script.Answer("CameraOffsetDialog", [&](yului::ui::OS_Dialog&) {
    UiDriver driver(pump, dialog.get());
    const QImage shot = driver.Screenshot();
    EXPECT_GE(shot.width(), 280);
    EXPECT_GE(shot.height(), 205);
    EXPECT_TRUE(driver.SaveScreenshot(ShotPath("CameraOffsetDialog.png")));
    // The focus-advance key walks the controls; Return still answers OK.
    driver.Key(Qt::Key_Tab);
    driver.Key(Qt::Key_Return);
  });
  dialog->RunModal();
  EXPECT_EQ(dialog->GetResponse(), yului::ui::UI_DialogViewContainer::kOK);
  EXPECT_EQ(app.Events(), (std::vector<std::string>{"Project / Camera Date/Time Dialog / OK"}));
}

}  // namespace
}  // namespace kelvra::ui
