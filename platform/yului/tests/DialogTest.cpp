/*
 * Runs message boxes, input boxes and a paged dialog modally and checks their answers. A modal
 * call returns only when its dialog closes, so each test first gives a DialogScript the title to
 * expect and an action; the action then works the open dialog through a UiDriver whose root is
 * that dialog. What the action did is checked afterwards through the return value, the text or the
 * log.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "base/ResourceTable.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/dialogs/UI_ArchivedPageBase.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/dialogs/UI_PagedDialog.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/utility/ResourceManager.h"

namespace {

using namespace yului;
using namespace yului::dialogs;
using harness::DialogScript;

// Presses a key inside whichever dialog is open.
DialogScript::Action Press(harness::UiPump& pump, Qt::Key key) {
  // The driver is made when the action runs, because there is no dialog to drive before that. The
  // pump is held by reference and must outlive the script's use of the action.
  return [&pump, key](ui::OS_Dialog& d) { harness::UiDriver(pump, &d).Key(key); };
}
DialogScript::Action Click(harness::UiPump& pump, std::string id) {
  return [&pump, id](ui::OS_Dialog& d) { harness::UiDriver(pump, &d).Click(id); };
}

// Each row opens the same box with other buttons and closes it in one way. The button ids end in
// the button's code in decimal, so "ID_MSGBOX_BTN_16" is Yes and the click must return that same
// code.
TEST(MessageBoxTest, ButtonsReturnTheirCodesAndKeysPickDefaultAndCancel) {
  harness::UiPump pump;
  struct Case {
    const char* what;
    std::uint32_t buttons, defaultButton;
    DialogScript::Action action;
    std::uint32_t answer;
  } cases[] = {
      {"Return presses the default", 0x801, button::kOK, Press(pump, Qt::Key_Return), button::kOK},
      {"Escape is Cancel", 0x801, button::kOK, Press(pump, Qt::Key_Escape), button::kCancel},
      {"Escape without Cancel is No", button::kYes | button::kNo, button::kYes, Press(pump, Qt::Key_Escape),
       button::kNo},
      {"a click on Yes", button::kYes | button::kNo, button::kNo, Click(pump, "ID_MSGBOX_BTN_16"),
       button::kYes},
      {"the extra button", button::kOK | button::kExtra, button::kOK, Click(pump, "ID_MSGBOX_BTN_4"),
       button::kExtra},
      {"Space on the focused default", 0x801, button::kCancel, Press(pump, Qt::Key_Space), button::kCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new script for each row, so no answer is carried over to the next box.
    DialogScript script;
    script.Answer("Question", c.action);
    EXPECT_EQ(messagebox::Messagebox(nullptr, u"Question", u"Go on?", c.buttons, c.defaultButton,
                                     icon::kCaution, nullptr),
              c.answer);
  }
}

// As the application's box with Help does: Help opens something and the box
// stays.
struct BoxWithHelp : UI_MessageBox {
  using UI_MessageBox::UI_MessageBox;
  int helps = 0;
  // Replaces the base class's handling of Help, so the click is only counted and the box stays
  // open.
  void HelpButtonChanged() override { ++helps; }
};

TEST(MessageBoxTest, HelpCanKeepTheBoxOpenAndButtonsCanBeRelabelled) {
  harness::UiPump pump;
  // The pointer keeps the box alive after RunModal, so its count can still be read.
  boost::intrusive_ptr<BoxWithHelp> box(new BoxWithHelp(
      nullptr, u"Help", u"Text", button::kOK | button::kHelp, button::kOK, icon::kNote, nullptr));
  box->SetButtonText(button::kHelp, u"Learn more");
  EXPECT_EQ(box->GetButton(button::kHelp)->GetText(), u"Learn more");
  DialogScript script;
  script.Answer("Help", [&](ui::OS_Dialog& d) {
    harness::UiDriver driver(pump, &d);
    driver.Click("ID_MSGBOX_BTN_8192");
    // Checked between the two clicks: Help must have left the box open for OK to be clicked at
    // all.
    EXPECT_TRUE(d.IsOpen());
    driver.Click("ID_MSGBOX_BTN_1");
  });
  EXPECT_EQ(box->RunModal(), static_cast<int>(button::kOK));
  EXPECT_EQ(box->helps, 1);
}

TEST(MessageBoxTest, ConfirmationAndInputBoxes) {
  harness::UiPump pump;
  DialogScript script;
  // Two answers for one title are used in the order given: the first box gets Yes and returns
  // true, the second gets Escape and returns false.
  script.Answer("Sure?", Click(pump, "ID_MSGBOX_BTN_16")).Answer("Sure?", Press(pump, Qt::Key_Escape));
  EXPECT_TRUE(SimpleConfirmationBox(nullptr, u"Sure?", u"Delete the clip?", nullptr));
  EXPECT_FALSE(SimpleConfirmationBox(nullptr, u"Sure?", u"Delete the clip?", nullptr));

  script.Answer("Name", [&](ui::OS_Dialog& d) {
    harness::UiDriver driver(pump, &d);
    driver.Type("Scene 4");  // the field has the focus and its text selected
    driver.Key(Qt::Key_Return);
  });
  // `text` goes in as the field's first content and comes back as the result. The typing replaces
  // the selected "old", so the result is "Scene 4" and not a mix of both.
  std::u16string text = u"old";
  EXPECT_TRUE(SimpleInputBox(nullptr, u"Name", u"Clip name:", text));
  EXPECT_EQ(text, u"Scene 4");
  script.Answer("Name", [&](ui::OS_Dialog& d) {
    harness::UiDriver driver(pump, &d);
    driver.Type("discarded");
    driver.Key(Qt::Key_Escape);
  });
  EXPECT_FALSE(SimpleInputBox(nullptr, u"Name", u"Clip name:", text));
  // Escape must leave the caller's string alone, although the field held "discarded" by then.
  EXPECT_EQ(text, u"Scene 4");
}

// A page layout of one text field, registered as a program resource.
void RegisterPage(const std::string& name, const std::string& fieldId) {
  using yulcore::proplist::PropList;
  using yulcore::proplist::PropValue;
  // Writes the bounds as an array of four floats, with the two zeros of the origin first.
  auto node = [](const std::string& adapter, const std::string& id, float w, float h) {
    auto n = std::make_shared<PropList>();
    n->SetString("adapter", adapter);
    PropList& sections = n->SetList("sections");
    PropList& s = sections.SetList("section-0");
    s.SetString("id", id);
    s.Set("bounds", PropValue::Array({PropValue::Float(0), PropValue::Float(0), PropValue::Float(w),
                                      PropValue::Float(h)}));
    return n;
  };
  auto root = node("yului::ui::UI_LayoutView", "ID_PAGE_" + name, 300, 150);
  auto field = node("yului::controls::UI_TextEdit_S", fieldId, 200, 20);
  root->SetList("children").Set("child-0", PropValue::List(field));
  PropList archive;
  archive.SetInt32("UINodeArchive", 1);
  archive.Set("root", PropValue::List(root));
  // The table keeps the bytes for the life of the process.
  static std::list<std::string> texts;
  // A std::list does not move its elements when it grows, so the bytes given to the table stay
  // where they are as more pages are registered. In a vector, short strings would move along with
  // their characters.
  auto* text = &texts.emplace_back(yulcore::proplist::utils::WritePropList(archive));
  base::ResourceTable::Get().Add("xml", name,
                                 {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
}

struct Page : UI_ArchivedPageBase {
  using UI_ArchivedPageBase::UI_ArchivedPageBase;
  // Both pages write to one log, which keeps the order of calls across pages. The handlers use the
  // pointer unchecked, so it must be set before the page goes into a dialog.
  std::vector<std::string>* log = nullptr;
  void OnDialogOK() override { log->push_back(std::to_string(GetPageID()) + " ok"); }
  void OnDialogCancel() override { log->push_back(std::to_string(GetPageID()) + " cancel"); }
  void OnPageActivated() override { log->push_back(std::to_string(GetPageID()) + " shown"); }
};

// The dialog is run twice with the same steps and closed with Return, then with Escape. Both pages
// must hear how it ended, including the one that is hidden at that moment.
TEST(PagedDialogTest, PagesFromLayoutsAreShownInTurnAndToldHowTheDialogClosed) {
  harness::UiPump pump;
  // Registered in capitals but asked for below as "PageOne" and "pagetwo", so the lookup has to
  // ignore case.
  RegisterPage("PAGEONE", "ID_EDIT_ONE");
  RegisterPage("PAGETWO", "ID_EDIT_TWO");
  utility::OS_ResourceManager resources;
  std::vector<std::string> log;
  for (int round = 0; round < 2; ++round) {
    log.clear();
    boost::intrusive_ptr<UI_PagedDialog> dialog(new UI_PagedDialog(nullptr, u"Preferences", nullptr));
    boost::intrusive_ptr<Page> one(new Page(nullptr, &resources, u"PageOne", 1, u"One"));
    boost::intrusive_ptr<Page> two(new Page(nullptr, &resources, u"pagetwo", 2, u"Two"));
    // The layout's nodes are there once the page is constructed, before any dialog holds it.
    ASSERT_TRUE(one->GetNodeForID("ID_EDIT_ONE"));
    one->log = two->log = &log;
    dialog->AddPage(one);
    dialog->AddPage(two);
    dialog->UpdateDialogSizes();
    EXPECT_FALSE(dialog->SetActivePage(7));  // the first page stays
    EXPECT_TRUE(dialog->SetActivePage(2));
    DialogScript script;
    script.Answer("Preferences", [&](ui::OS_Dialog& d) {
      harness::UiDriver driver(pump, &d);
      EXPECT_FALSE(one->UI_IsShown());
      // The point is in the list's own coordinates. Page 2 was active, so this click has to switch
      // back to page 1.
      driver.ClickAt(driver.Find("ID_PAGEDDIALOG_LIST").get(), {20, 5});  // the first name
      EXPECT_EQ(dialog->GetActivePage(), one.get());
      // Down goes on from the row just clicked, to the second name.
      driver.Key(Qt::Key_Down);
      EXPECT_EQ(dialog->GetActivePage(), two.get());
      driver.Key(round == 0 ? Qt::Key_Return : Qt::Key_Escape);
    });
    int response = dialog->RunModalAndProcessResponse(true);
    const char* end = round == 0 ? " ok" : " cancel";
    EXPECT_EQ(response, round == 0 ? 1 : 2);
    // The calls in order: page 1 as the first page, page 2 through SetActivePage(2), page 1 by the
    // click, page 2 by the Down key, then the ending for both pages in the order they were added.
    // The refused page 7 leaves no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"1 shown", "2 shown", "1 shown", "2 shown",
                                             std::string("1") + end, std::string("2") + end}));
  }
}

}  // namespace
