// The shortcut editor, run modally and driven as a user would: rows picked
// in the tree, keys pressed in the capture field, buttons clicked, and the
// questions and messages it asks answered by a script.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "ScreenshotPath.h"
#include "Source/UI/Dialogs/ShortcutDialog.h"
#include "Source/UI/KeyMaps.h"
#include "Source/UI/ShortcutText.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/ClientInfo.h"
#include "yulcore/WholeFileWriter.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

using yului::harness::DialogScript;
using zul::uisupport::KeyCommand;
using zul::uisupport::KeyCommandManager;
namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;
namespace button = yului::dialogs::button;

constexpr int kUndo = 35208, kRedo = 35209, kRemove = 35804, kNextFrame = 39005;

// The command that answers a key (not held), or 0.
int CommandOf(yului::ui::KeyboardCode key, std::uint8_t modifiers = 0) {
  // The last argument asks for the mapping of a plain key press; hold mappings of the same key are
  // not looked at.
  const KeyCommand* k = KeyCommandManager::Get().FindMapping(key, modifiers, false);
  return k != nullptr ? k->GetCommandID() : 0;
}

std::string SetPath(const std::u16string& name) { return yulcore::ToUTF8(KeyMaps::SetFile(name)); }
bool SetExists(const std::u16string& name) { return std::filesystem::exists(SetPath(name)); }

// The text of a message box that the script is answering.
std::u16string BoxText(yului::ui::OS_Dialog& box) {
  // Relies on the text being the box's first child. A first child of another class gives an empty
  // text, which then fails the comparison in the test.
  auto* text = dynamic_cast<yului::controls::UI_StaticText*>(box.UI_GetChildren().front().get());
  return text != nullptr ? text->GetValue() : u"";
}

// The dialog is a member, so its set name can still be read after it has closed. The key mappings
// are held by one manager for the whole process, which is why SetUp loads them again for each
// test.
struct ShortcutDialogTest : ::testing::Test {
  yului::harness::UiPump pump;
  boost::intrusive_ptr<ShortcutDialog> dialog;
  std::vector<std::u16string> messages;

  void SetUp() override {
    // A preferences folder of this test case alone: cases run side by side.
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("prefs").c_str(), 1);
    yulcore::config::SetClientName(u"Kelvra");
    ASSERT_TRUE(KeyMaps::LoadCommandRegistry());
    // Left-over sets would change the names the dialog picks: with a "Custom" already there, the
    // first assignment would make "Custom 1".
    std::filesystem::remove_all(yulcore::ToUTF8(KeyMaps::SetsFolder()));
    KeyMaps::LoadStartupMappings(u"", "en_US");
  }
  // One test installs a writer that fails. Without this the sets of later tests in the same
  // process could not be written.
  void TearDown() override { yulcore::filesupport::WholeFileWriter::SetWriter(nullptr); }

  void Open(const std::u16string& setName) {
    dialog = new ShortcutDialog(setName, KeyMaps::DefaultKeyMap("en_US"));
  }
  // Runs the dialog modally; `user` acts inside it and the dialog then
  // closes with `response`.
  int Run(DialogScript& script, const std::function<void()>& user, int response) {
    // The function is queued first, because RunModal returns only once EndDialog is called from
    // inside it. `user` can be held by reference, as Run does not return before that.
    script.Answer("ShortcutDialog", [&, response](yului::ui::OS_Dialog& d) {
      user();
      d.EndDialog(response);
    });
    return dialog->RunModal();
  }
  // Answers the next message box with `code`, keeping its text.
  void Box(DialogScript& script, std::uint32_t code) {
    // Call this before the action that raises the box. `code` is copied, since the function runs
    // after Box has returned.
    script.Answer("messagebox", [this, code](yului::ui::OS_Dialog& box) {
      messages.push_back(BoxText(box));
      box.EndDialog(static_cast<int>(code));
    });
  }

  template <class T>
  boost::intrusive_ptr<T> Node(const char* id) {
    return boost::intrusive_ptr<T>(dynamic_cast<T*>(dialog->GetNodeForID(id).get()));
  }
  yului::harness::UiDriver Driver() { return yului::harness::UiDriver(pump, dialog.get()); }

  // Picks a command's row in the tree.
  void Select(int command) {
    // The tree has two levels, categories and the commands below them, and a command row carries
    // its id as data. Draining the pump lets the dialog react to the selection before the test
    // goes on.
    auto tree = Node<zul::UIMultiTreeList>("TreeListView");
    for (const auto& category : tree->GetRows())
      for (const auto& row : category->GetChildRows())
        if (static_cast<zul::UIMultiTreeListNode*>(row.get())->GetData() == command) {
          tree->SelectRow(row.get());
          pump.Drain();
          return;
        }
    ADD_FAILURE() << "no row for " << command;
  }
  // A key pressed in the capture field (clicked first when it has not the
  // focus).
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    // Clicking only when needed matters for the tests: picking a row is meant to give the field
    // the focus already.
    if (!Node<ShortcutField>("ShortcutField")->UI_HasKeyboardFocus()) Click("ShortcutField");
    Driver().Key(key, mods);
  }
  void Click(const char* id) { Driver().Click(id); }
  std::u16string CurrentSet() { return Node<yului::controls::UI_Popup>("SetPopup")->GetValueString(); }
  // Index 0 is the read-only default set. The message is what makes the dialog load the chosen
  // set.
  void ChooseSet(int index) {
    auto sets = Node<yului::controls::UI_Popup>("SetPopup");
    sets->SetValue(index);
    sets->SendControlMessages();
    pump.Drain();
  }
  std::vector<std::u16string> ShortcutItems() {
    return Node<yului::controls::UI_Popup>("ShortcutPopup")->GetItems();
  }
};

TEST_F(ShortcutDialogTest, AssignOnTheDefaultSetMakesCustomThenCustom1AndOkWritesTheSet) {
  Open(u"");
  DialogScript script;
  int response = Run(
      script,
      [&] {
        EXPECT_EQ(CurrentSet(), u"Default Set (read-only)");
        Select(kUndo);
        EXPECT_EQ(ShortcutItems(), std::vector<std::u16string>{u"Ctrl+Z"});
        EXPECT_TRUE(
            Node<ShortcutField>("ShortcutField")->UI_HasKeyboardFocus());  // picking a row gives it the focus
        Press(Qt::Key_F2);
        Click("AssignButton");
        // The default set is read-only: its mappings became "Custom" first.
        EXPECT_EQ(CurrentSet(), u"Custom");
        // The file is written when the copy is made, before the dialog is closed.
        EXPECT_TRUE(SetExists(u"Custom"));
        EXPECT_EQ(CommandOf(kc::kF2), kUndo);
        EXPECT_EQ(ShortcutItems(), (std::vector<std::u16string>{u"Ctrl+Z", u"F2"}));
        EXPECT_TRUE(Driver().SaveScreenshot(ShotPath("shortcut-editor.png")));
        // Back to the default set: the unsaved change is dropped.
        ChooseSet(0);
        EXPECT_EQ(CommandOf(kc::kF2), 0);
        // Undo is picked again after the change of set, as the next assignment goes to the
        // selected row.
        Select(kUndo);
        Press(Qt::Key_F3);
        Click("AssignButton");
        // "Custom" is taken by the file from the first assignment, so the copy gets the next free
        // name.
        EXPECT_EQ(CurrentSet(), u"Custom 1");
      },
      yului::ui::UI_DialogViewContainer::kOK);
  EXPECT_EQ(response, yului::ui::UI_DialogViewContainer::kOK);
  EXPECT_EQ(dialog->GetSetName(), u"Custom 1");
  // The function keys have consecutive codes, so kF2 + 1 is F3.
  EXPECT_EQ(CommandOf(kc::kF2 + 1), kUndo);
  EXPECT_EQ(CommandOf(kc::kEscape), 39114);  // the program's own mappings stay
  if (!testkit::HaveTool("xmlstarlet")) GTEST_SKIP() << "xmlstarlet is not installed";
  auto count = [](const std::u16string& set, const std::string& path) {
    return testkit::RunTool("xmlstarlet sel -T -t -v \"count(" + path + ")\" " +
                            testkit::Quote(SetPath(set)));
  };
  EXPECT_EQ(count(u"Custom 1", "/keymap/keycmd[cmd='Edit.Undo'][key='10']"), "1");
  // The default set has 73 mappings. "Custom 1" has one more, the F3 saved by OK, while "Custom"
  // stays at 73 because its F2 was dropped unsaved.
  EXPECT_EQ(count(u"Custom 1", "/keymap/keycmd"), "74");
  EXPECT_EQ(count(u"Custom", "/keymap/keycmd[cmd='Edit.Undo']"), "1");  // saved before the assignment
  EXPECT_EQ(count(u"Custom", "/keymap/keycmd"), "73");
}

// Edit.Redo and Project.Remove both hold Ctrl+K, and Undo is to get it. One question comes per
// holder, but a single decision follows: No then Yes assigns the key, Yes then No leaves
// everything as it was.
TEST_F(ShortcutDialogTest, AKeyHeldByTwoCommandsAsksTwiceAndTheLastAnswerDecides) {
  struct {
    std::uint32_t first, second;
    int owner;  // of Ctrl+K afterwards
  } cases[] = {
      {button::kNo, button::kYes, kUndo},
      {button::kYes, button::kNo, kRedo},
  };
  ASSERT_TRUE(KeyMaps::MakeSetsFolder());
  for (const auto& c : cases) {
    // Written anew for each case, since OK saves the set and the first case changes it.
    ASSERT_TRUE(
        testkit::WriteFile(SetPath(u"Two"),
                           "<keymap><keycmd><cmd>Edit.Redo</cmd><uchar>K</uchar><mod><cmdkey/></mod></keycmd>"
                           "<keycmd><cmd>Project.Remove</cmd><uchar>K</uchar><mod><cmdkey/></mod></keycmd>"
                           "</keymap>"));
    messages.clear();
    Open(u"Two");
    DialogScript script;
    Run(
        script,
        [&] {
          // Both answers are queued before the click, which raises the two boxes one after the
          // other.
          Box(script, c.first);
          Box(script, c.second);
          Select(kUndo);
          Press(Qt::Key_K, Qt::ControlModifier);
          Click("AssignButton");
        },
        yului::ui::UI_DialogViewContainer::kOK);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              u"The selected shortcut is already in use. Would you like to overwrite the existing keyboard "
              u"shortcut?");
    EXPECT_EQ(CommandOf(kc::Character(u'K'), mod::kCommand), c.owner);
    std::vector<KeyCommand> removes;
    KeyCommandManager::Get().GetShortcutList(kRemove, removes);
    // The second holder shows that the decision covers both: it loses its shortcut when Undo wins
    // and keeps it otherwise.
    EXPECT_EQ(removes.size(), c.owner == kUndo ? 0u : 1u);
  }
}

TEST_F(ShortcutDialogTest, CancelPutsBackTheMappingsAndTheSetOfTheOpeningButKeepsTheFiles) {
  // The whole mapping table as bytes, so the comparison after Cancel also covers mappings no check
  // below names.
  std::vector<std::uint8_t> before;
  KeyCommandManager::Get().SaveKeyMappingsToBuffer(before);
  Open(u"");
  DialogScript script;
  int response = Run(
      script,
      [&] {
        Select(kUndo);
        Press(Qt::Key_F2);
        Click("AssignButton");
        // Queued from inside the running dialog, just before the Save As click that opens the
        // input box.
        script.Answer("inputbox", [](yului::ui::OS_Dialog& box) {
          auto edit =
              dynamic_cast<yului::controls::UI_TextEdit*>(box.UI_ChildGetFromID("ID_INPUTBOX_TEXT").get());
          ASSERT_NE(edit, nullptr);
          EXPECT_EQ(edit->GetValue(), u"Shortcuts");
          edit->SetValue(u"Other");
          box.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
        });
        Click("SaveAsButton");
        EXPECT_EQ(CurrentSet(), u"Other");
      },
      yului::ui::UI_DialogViewContainer::kCancel);
  EXPECT_EQ(response, yului::ui::UI_DialogViewContainer::kCancel);
  EXPECT_EQ(dialog->GetSetName(), u"");
  std::vector<std::uint8_t> after;
  KeyCommandManager::Get().SaveKeyMappingsToBuffer(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(CommandOf(kc::kF2), 0);
  EXPECT_EQ(CommandOf(kc::kEscape), 39114);
  EXPECT_EQ(CommandOf(kc::Character(u'X'), mod::kCommand), 35201);
  // Both files were written while the dialog was open, and Cancel does not delete them.
  EXPECT_TRUE(SetExists(u"Custom"));
  EXPECT_TRUE(SetExists(u"Other"));
}

// The Right key has two mappings for this command, one for a press and one for holding it. The
// editor lists and clears only the first, so the second must still be there afterwards.
TEST_F(ShortcutDialogTest, RemoveLeavesTheHoldMappingOfTheSameKey) {
  Open(u"");
  DialogScript script;
  Run(
      script,
      [&] {
        Select(kNextFrame);
        EXPECT_EQ(ShortcutItems(), std::vector<std::u16string>{u"Right"});  // the hold mapping is not listed
        Click("ClearButton");
        EXPECT_EQ(CurrentSet(), u"Custom");
        EXPECT_TRUE(ShortcutItems().empty());
        // Column 1 holds the shortcut, and a command without one shows a single space.
        EXPECT_EQ(dialog->GetCellText(*Node<zul::UIMultiTreeList>("TreeListView")->GetFirstSelectedNode(), 1),
                  u" ");
      },
      yului::ui::UI_DialogViewContainer::kOK);
  std::vector<KeyCommand> list;
  KeyCommandManager::Get().GetShortcutList(kNextFrame, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].GetIsRepeat());
  EXPECT_EQ(list[0].GetKeyboardCode(), kc::kRight);
  EXPECT_EQ(GetCommandShortcutText(kNextFrame), u"");
}

TEST_F(ShortcutDialogTest, BadSetNamesAndFailedWritesSayCouldNotSave) {
  ASSERT_TRUE(KeyMaps::MakeSetsFolder());
  ASSERT_TRUE(testkit::WriteFile(SetPath(u"Taken"), "<keymap/>"));
  // A set whose name is no file title is never read: the default map shows.
  Open(u"..");
  // Ctrl+Z still being Undo shows that the default map is loaded in place of the set.
  EXPECT_EQ(CommandOf(kc::Character(u'Z'), mod::kCommand), kUndo);
  DialogScript script;
  // Two answers per attempt, in this order: the input box that takes the name, then the message
  // that refuses it.
  auto saveAs = [&](const std::u16string& name) {
    script.Answer("inputbox", [name](yului::ui::OS_Dialog& box) {
      dynamic_cast<yului::controls::UI_TextEdit*>(box.UI_ChildGetFromID("ID_INPUTBOX_TEXT").get())
          ->SetValue(name);
      box.EndDialog(yului::ui::UI_DialogViewContainer::kOK);
    });
    Box(script, button::kOK);
    Click("SaveAsButton");
  };
  Run(
      script,
      [&] {
        for (const char16_t* name : {u"", u".", u"..", u"a/b", u"a\\b", u"Taken"}) saveAs(name);
        // From here on each write fails, so "Full", a usable name, is refused for that reason
        // alone.
        yulcore::filesupport::WholeFileWriter::SetWriter(
            [](const std::string&, const std::string&) { return false; });
        saveAs(u"Full");
        Box(script, button::kOK);  // OK's write of ".." fails
      },
      yului::ui::UI_DialogViewContainer::kOK);
  const std::u16string couldNot = u"Could not save shortcut set.";
  // Eight messages: five unusable names, one name already taken, the failed write of "Full" and
  // the failed write at OK.
  EXPECT_EQ(messages, (std::vector<std::u16string>{couldNot, couldNot, couldNot, couldNot, couldNot,
                                                   u"A shortcut set with the entered name already exists.",
                                                   couldNot, couldNot}));
  EXPECT_FALSE(SetExists(u"Full"));
  // A set's file is its name plus ".xml" in the sets folder, so ".." would have become "...xml".
  EXPECT_FALSE(std::filesystem::exists(yulcore::ToUTF8(KeyMaps::SetsFolder()) + "/...xml"));
}

}  // namespace
}  // namespace kelvra::ui
