/*
 * Checks the way from XML to a command that runs: a registry gives commands their names and ids, a
 * key map ties keys to those names, and key events in the main window become commands. The
 * registry and the key manager are shared by the whole process, so the base fixture loads the one
 * and empties the other before each test. It also collects the problems reported while loading,
 * and the tests compare these by position. The tests on files and mappings need no window; the
 * later fixture adds an application and a recorder that notes which commands arrive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "TestApp.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/testing/UiPump.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/uisupport/KeyDispatcher.h"

namespace {

using namespace zul::uisupport;
namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;
using yului::ui::Modifiers;

// Entries 0 to 7 are good and the last five elements are each bad in a different way: no id, a
// name used twice, an id used twice, an id that is no number, and an element that is no command.
// Tests rely on these positions, so new entries shift the expected numbers. In "($$$/key=text)"
// the part after "=" is the text shown.
const char kRegistry[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<cmdreg>
  <cmd><name>Menus.File</name><displayname>($$$/Cmd/Menus.File=Menus.File)</displayname><id>35100</id>
       <description>($$$/Menus.FileCmdDesc=Open the File menu.)</description></cmd>
  <cmd><name>File.Exit</name><displayname>($$$/Cmd/File.Exit=File.Exit)</displayname><id>35117</id></cmd>
  <cmd><name>Edit.Undo</name><displayname>($$$/Cmd/Edit.Undo=Edit.Undo)</displayname><id>35208</id></cmd>
  <cmd><name>Edit.Redo</name><displayname>($$$/Cmd/Edit.Redo=Edit.Redo)</displayname><id>35209</id></cmd>
  <cmd><name>Project.Remove</name><displayname>($$$/Cmd/Project.Remove=Project.Remove)</displayname><id>35804</id></cmd>
  <cmd><name>Record/Playback.SetInPoint</name><id>35259</id></cmd>
  <cmd><name>Record/Playback.NextFrame</name><id>39005</id><repeatable>true</repeatable></cmd>
  <cmd><name>PanelFocus.Project</name><id>35508</id></cmd>
  <cmd><name>Nameless</name></cmd>
  <cmd><name>Edit.Undo</name><id>1</id></cmd>
  <cmd><name>Other</name><id>35208</id></cmd>
  <cmd><name>Odd</name><id>12x</id></cmd>
  <note>not a command</note>
</cmdreg>)";

// A view, not a copy: the string must outlive it. A literal passed in becomes a temporary string
// that lasts until the end of the whole statement, which is enough for a load call in the same
// expression.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct KeyMapFixture : ::testing::Test {
  // Filled by the reporter in the order the problems are found. It already holds the registry's
  // five when a test body starts, so a test that looks at key map problems clears it first.
  std::vector<std::string> problems;
  void SetUp() override {
    // Set before the load, or the reports about the bad entries would be missed. The callback
    // holds `this`, which is why TearDown takes it out before the fixture goes away.
    CommandRegistry::SetReporter([this](const std::string& p) { problems.push_back(p); });
    // Bad entries don't make a load fail; the result is true although five were skipped.
    ASSERT_TRUE(CommandRegistry::Get().LoadFromBuffer(Bytes(kRegistry), false));
    // Mappings left by an earlier test in the same process would otherwise show up in Mappings().
    KeyCommandManager::Get().RemoveAllKeyMappings();
  }
  void TearDown() override { CommandRegistry::SetReporter(nullptr); }

  // Every mapping as "command key mods [hold]".
  static std::vector<std::string> Mappings() {
    // A hold mapping reads like "39005 Right hold". The list is sorted as text, so expected lists
    // don't depend on the order of loading; a test that cares about order has to ask FindMapping.
    std::vector<std::string> out;
    for (const KeyCommand& k : KeyCommandManager::Get().GetAllMappings())
      out.push_back(
          std::to_string(k.GetCommandID()) + " " +
          yulcore::ToUTF8(KeyCommandManager::GetShortcutString(k.GetKeyboardCode(), k.GetModifiers())) +
          (k.GetIsRepeat() ? " hold" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(KeyMapFixture, TheRegistrySkipsAndReportsBadEntries) {
  // Entry numbers in the messages count from 0, so the ninth command, the one without an id, is
  // "entry 8".
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_NE(problems[0].find("entry 8"), std::string::npos);  // no id
  // Either clash is enough to reject an entry: this one repeats a name under a new id, the next
  // brings a new name for an id in use. The first registration stays.
  EXPECT_NE(problems[1].find("\"Edit.Undo\" (1) is registered already"), std::string::npos);
  EXPECT_NE(problems[2].find("\"Other\" (35208) is registered already"), std::string::npos);
  EXPECT_NE(problems[3].find("entry 11"), std::string::npos);  // an id that is no number
  EXPECT_NE(problems[4].find("\"note\""), std::string::npos);
  CommandRegistry& r = CommandRegistry::Get();
  // Thirteen elements less the five reported.
  EXPECT_EQ(r.GetCommandIDs().size(), 8u);
  std::string name;
  std::u16string description;
  bool repeatable = false;
  ASSERT_TRUE(r.CommandLookup(35100, name, description, repeatable));
  EXPECT_EQ(name, "Menus.File");
  EXPECT_EQ(description, u"Open the File menu.");
  EXPECT_FALSE(repeatable);
  // `repeatable` was false after the lookup before, so true has to come from the <repeatable>
  // element of this command.
  ASSERT_TRUE(r.CommandLookup(39005, name, description, repeatable));
  EXPECT_TRUE(repeatable);
  EXPECT_EQ(r.GetDisplayName(35208), u"Edit.Undo");
  EXPECT_EQ(r.LookupCommandID("Record/Playback.SetInPoint"), 35259);
  // The rejected entry leaves no trace: its name can't be looked up, although its id belongs to
  // Edit.Undo.
  EXPECT_FALSE(r.LookupCommandID("Other"));
  // Not a registry at all: nothing changes.
  EXPECT_FALSE(r.LoadFromBuffer(Bytes("<keymap/>"), false));
  EXPECT_EQ(r.GetCommandIDs().size(), 8u);
}

TEST_F(KeyMapFixture, BadKeyMapEntriesAreSkippedAndReportedTheRestLoads) {
  // Drops the five registry reports from SetUp, so that the indexes below start with the key map's
  // own.
  problems.clear();
  // Entries 2 to 7 are wrong, one fault each; the other seven load. Among the good ones, a small
  // "z" means the same key as "Z", blanks around a key code are ignored, but a blank as the
  // character is the space bar.
  const std::string map = R"(<?xml version="1.0" encoding="UTF-8"?>
<keymap>
  <keycmd><cmd>Edit.Undo</cmd><uchar>z</uchar><mod><cmdkey/></mod></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Z</uchar><mod><shift/><cmdkey/></mod></keycmd>
  <keycmd><cmd>No.Such</cmd><uchar>N</uchar></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Y</uchar><key>35</key></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>YZ</uchar></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><key>-4</key></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Y</uchar><mod><super/></mod></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Y</uchar><repeat/></keycmd>
  <keycmd><cmd>Project.Remove</cmd><key>35</key></keycmd>
  <keycmd><cmd>Project.Remove</cmd><key> 35 </key><mod><shift/><cmdkey/></mod></keycmd>
  <keycmd><cmd>Record/Playback.NextFrame</cmd><key>43</key></keycmd>
  <keycmd><cmd>Record/Playback.NextFrame</cmd><key>43</key><hold/></keycmd>
  <keycmd><cmd>PanelFocus.Project</cmd><uchar> </uchar></keycmd>
</keymap>)";
  ASSERT_TRUE(KeyCommandManager::Get().LoadKeyMappingsFromBuffer(Bytes(map)));
  // One report per bad entry, in file order, so problems[0] belongs to entry 2 and problems[5] to
  // entry 7.
  ASSERT_EQ(problems.size(), 6u);
  EXPECT_NE(problems[0].find("entry 2: unknown command \"No.Such\""), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("entry 3: needs one key"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("entry 4: \"YZ\" is not one character"), std::string::npos) << problems[2];
  EXPECT_NE(problems[3].find("entry 5: key code \"-4\""), std::string::npos) << problems[3];
  EXPECT_NE(problems[4].find("entry 6: modifier \"super\""), std::string::npos) << problems[4];
  EXPECT_NE(problems[5].find("entry 7: unexpected element \"repeat\""), std::string::npos) << problems[5];
  // The two entries for key 43 both stay: the same command may have a key once as a plain and once
  // as a hold mapping.
  EXPECT_EQ(Mappings(), (std::vector<std::string>{"35208 Ctrl+Z", "35209 Ctrl+Shift+Z", "35508 Space",
                                                  "35804 Ctrl+Shift+Del", "35804 Del", "39005 Right",
                                                  "39005 Right hold"}));
  // A key map that names an outside entity is refused whole; the live
  // mappings stay.
  problems.clear();
  // The file holds a valid command name on purpose. If the entity were read, the entry would load
  // as a good mapping and the checks below would notice.
  std::string secret = kelvra::testkit::TempPath("secret.txt");
  kelvra::testkit::WriteFile(secret, "Edit.Redo");
  const std::string evil = "<?xml version=\"1.0\"?><!DOCTYPE keymap [<!ENTITY x SYSTEM \"file://" + secret +
                           "\">]><keymap><keycmd><cmd>&x;</cmd><uchar>R</uchar></keycmd></keymap>";
  EXPECT_FALSE(KeyCommandManager::Get().LoadKeyMappingsFromBuffer(Bytes(evil)));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("outside entity"), std::string::npos) << problems[0];
  EXPECT_EQ(Mappings().size(), 7u);
  // Broken XML is refused as a whole as well, and the count of seven shows that a failed load
  // leaves the present mappings alone.
  EXPECT_FALSE(KeyCommandManager::Get().LoadKeyMappingsFromBuffer(Bytes("<keymap><keycmd>")));
  EXPECT_EQ(Mappings().size(), 7u);
}

TEST_F(KeyMapFixture, AKeyMapRoundTripsAndXmlstarletReadsIt) {
  KeyCommandManager& keys = KeyCommandManager::Get();
  // In these calls the last but one argument is the hold flag. The set covers what a file could
  // spoil: "<" needs escaping, "ä" is not ASCII, one command has two keys, and Right is there both
  // plain and held.
  keys.AddKeyMapping(35208, kc::Character(u'Z'), mod::kCommand, 1, nullptr, false, false);
  keys.AddKeyMapping(35209, kc::Character(u'Z'), Modifiers(mod::kCommand | mod::kShift), 1, nullptr, false,
                     false);
  keys.AddKeyMapping(35259, kc::Character(u'<'), Modifiers(mod::kAlt), 1, nullptr, false, false);
  keys.AddKeyMapping(35259, kc::Character(u'ä'), {}, 1, nullptr, false, false);
  keys.AddKeyMapping(39005, kc::kRight, {}, 1, nullptr, false, false);
  keys.AddKeyMapping(39005, kc::kRight, {}, 1, nullptr, true, false);
  keys.AddKeyMapping(35117, kc::kF1, mod::kCommand, 1, nullptr, false, false);
  keys.AddKeyMapping(39114, kc::kEscape, {}, 1, nullptr, false, false);  // no registry name: not written
  // Taken before saving, so it still contains the Esc mapping that the file leaves out.
  std::vector<std::string> before = Mappings();
  std::string file = kelvra::testkit::TempPath("Shortcuts/Mine.xml");
  ASSERT_TRUE(keys.SaveKeyMappings(yulcore::ToUTF16(file)));
  if (kelvra::testkit::HaveTool("xmlstarlet")) {
    // Evaluates an XPath on the saved file and returns plain text. An outside tool reads the XML
    // here, so a mistake shared by the program's own writer and reader would still show.
    auto sel = [&](const std::string& xpath) {
      return kelvra::testkit::RunTool("xmlstarlet sel -T -t -v " + kelvra::testkit::Quote(xpath) + " " +
                                      kelvra::testkit::Quote(file));
    };
    // Eight mappings were added, less the one whose command has no name.
    EXPECT_EQ(sel("count(/keymap/keycmd)"), "7");
    EXPECT_EQ(sel("/keymap/keycmd[cmd='Edit.Redo']/uchar"), "Z");
    EXPECT_EQ(sel("count(/keymap/keycmd[cmd='Edit.Redo']/mod/*)"), "2");
    EXPECT_EQ(sel("/keymap/keycmd[cmd='Record/Playback.SetInPoint'][mod/alt]/uchar"), "<");
    // A mapping without modifiers is written with no <mod> element at all, which also tells the
    // two SetInPoint entries apart.
    EXPECT_EQ(sel("/keymap/keycmd[cmd='Record/Playback.SetInPoint'][not(mod)]/uchar"), "ä");
    EXPECT_EQ(sel("count(/keymap/keycmd[cmd='Record/Playback.NextFrame'][key=43][hold])"), "1");
    EXPECT_EQ(sel("/keymap/keycmd[cmd='File.Exit']/key"), "7");
  } else {
    GTEST_SKIP() << "xmlstarlet missing";
  }
  // Emptied first, so that what is found after the load can only come from the file.
  keys.RemoveAllKeyMappings();
  ASSERT_TRUE(keys.LoadKeyMappings(yulcore::ToUTF16(file)));
  std::vector<std::string> after = Mappings();
  // Takes out the one mapping that was never written; everything else must come back the same,
  // holds included.
  before.erase(std::remove(before.begin(), before.end(), "39114 Esc"), before.end());
  EXPECT_EQ(after, before);
}

// A map that gives one key to two commands answers with the first; saving
// it and loading it again (as the shortcut editor's Cancel does) keeps that.
TEST_F(KeyMapFixture, ASharedKeyAnswersWithTheSameCommandAfterASaveAndLoad) {
  KeyCommandManager& keys = KeyCommandManager::Get();
  // Edit.Redo comes first although its id is the higher one. A save that sorted by id would put
  // Edit.Undo in front, and the answer would change after the reload.
  ASSERT_TRUE(keys.LoadKeyMappingsFromBuffer(
      Bytes("<keymap><keycmd><cmd>Edit.Redo</cmd><uchar>Z</uchar><mod><cmdkey/></mod></keycmd>"
            "<keycmd><cmd>Edit.Undo</cmd><uchar>Z</uchar><mod><cmdkey/></mod></keycmd></keymap>")));
  // Returns the id of the command the key answers with, or 0 when it has no mapping.
  auto answer = [&] {
    const KeyCommand* k = keys.FindMapping(kc::Character(u'Z'), mod::kCommand, false);
    return k != nullptr ? k->GetCommandID() : 0;
  };
  ASSERT_EQ(answer(), 35209u);
  std::vector<std::uint8_t> saved;
  // The buffer is loaded straight back over the live mappings, without a file in between.
  ASSERT_TRUE(keys.SaveKeyMappingsToBuffer(saved));
  ASSERT_TRUE(keys.LoadKeyMappingsFromBuffer(saved));
  EXPECT_EQ(answer(), 35209u);
  // This sorted list only shows that both mappings are still there; which of them comes first is
  // settled by answer() above.
  EXPECT_EQ(Mappings(), (std::vector<std::string>{"35208 Ctrl+Z", "35209 Ctrl+Z"}));
}

TEST_F(KeyMapFixture, AKeyBelongsToOneCommandAndReadsAsText) {
  KeyCommandManager& keys = KeyCommandManager::Get();
  keys.AddKeyMapping(35208, kc::Character(u'Z'), mod::kCommand, 1, nullptr, false, false);
  keys.AddKeyMapping(35208, kc::Character(u'Z'), mod::kCommand, 1, nullptr, false, false);  // once only
  // Another command takes the key over completely: its hold mapping also drives out the plain one,
  // although for a single command the two could stand side by side.
  keys.AddKeyMapping(35209, kc::Character(u'Z'), mod::kCommand, 1, nullptr, true, false);   // takes it
  EXPECT_EQ(Mappings(), std::vector<std::string>{"35209 Ctrl+Z hold"});
  // Removal has to match the hold flag too. The mapping is a hold, so asking for the plain one
  // changes nothing.
  keys.RemoveKeyMapping(35209, kc::Character(u'Z'), mod::kCommand, 1, nullptr, false, false);  // not that one
  EXPECT_EQ(Mappings().size(), 1u);
  keys.RemoveKeyMapping(35209, kc::Character(u'Z'), mod::kCommand, 1, nullptr, true, false);
  EXPECT_TRUE(Mappings().empty());
  // Modifiers read in the fixed order Ctrl, Alt, Shift, however they are combined. Function keys
  // are numbered in a row, so F2 + 10 is F12. Without a key the text is empty, even when a
  // modifier is set.
  struct {
    yului::ui::KeyboardCode key;
    std::uint8_t mods;
    const char16_t* text;
  } cases[] = {
      {kc::Character(u'Z'), mod::kCommand | mod::kShift, u"Ctrl+Shift+Z"},
      {kc::Character(u','), mod::kCommand | mod::kAlt | mod::kShift, u"Ctrl+Alt+Shift+,"},
      {kc::kSpace, 0, u"Space"},
      {kc::kF1, mod::kAlt, u"Alt+F1"},
      {kc::kF2 + 10, 0, u"F12"},
      {kc::kKeypadMultiply, 0, u"Num *"},
      {kc::kDelete, mod::kShift, u"Shift+Del"},
      {kc::kNone, mod::kShift, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyCommandManager::GetShortcutString(c.key, c.mods), c.text);
}

TEST_F(KeyMapFixture, AMapThatGivesAKeyToTwoCommandsKeepsBothUntilOneIsAdded) {
  KeyCommandManager& keys = KeyCommandManager::Get();
  // The third entry repeats the second and adds nothing, so two mappings come out of three
  // entries.
  const std::string map = R"(<keymap>
  <keycmd><cmd>Edit.Undo</cmd><uchar>Z</uchar><mod><cmdkey/></mod></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Z</uchar><mod><cmdkey/></mod></keycmd>
  <keycmd><cmd>Edit.Redo</cmd><uchar>Z</uchar><mod><cmdkey/></mod></keycmd>
</keymap>)";
  ASSERT_TRUE(keys.LoadKeyMappingsFromBuffer(Bytes(map)));
  EXPECT_EQ(Mappings(), (std::vector<std::string>{"35208 Ctrl+Z", "35209 Ctrl+Z"}));
  // The first in the file answers. The pointer is read right away, before the next AddKeyMapping
  // changes the mappings.
  const KeyCommand* first = keys.FindMapping(kc::Character(u'Z'), mod::kCommand, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetCommandID(), 35208);
  // Loading keeps a shared key as it is, but adding takes it from all other commands, so both
  // earlier mappings go at once.
  keys.AddKeyMapping(35804, kc::Character(u'Z'), mod::kCommand, 1, nullptr, false, false);
  EXPECT_EQ(Mappings(), std::vector<std::string>{"35804 Ctrl+Z"});
}

// Keys in the main window: a mapped key becomes its command before any
// control sees it; a command nobody carries out leaves the key to the
// focused control. Hold mappings repeat and end with the release.
struct KeyDispatchFixture : KeyMapFixture {
  // Declared before the app, so the pump is built first and destroyed last.
  yului::harness::UiPump pump;
  zultest::TestApp app;
  struct Recorder : CommandAttachment {
    std::vector<std::string> log;
    // When false, DoCommand turns down 35259 and logs nothing. That plays a command nobody carries
    // out, so its key should go on to the focused control.
    bool takeMark = true;
    bool DoCommand(CommandID c) override {
      if (c == 35259 && !takeMark) return false;
      log.push_back("do " + std::to_string(c));
      return true;
    }
    void DoEndHoldCommand(CommandID c) override { log.push_back("end " + std::to_string(c)); }
  } recorder;
  // The fixture holds a reference of its own, so the tests can use the field through this pointer
  // while it sits in the panel.
  boost::intrusive_ptr<yului::controls::UI_TextEdit> edit{new yului::controls::UI_TextEdit};
  QWidget* content = nullptr;

  void SetUp() override {
    zultest::UseFoldersOfThisCase();
    // The override hides the base SetUp, so it is called by hand. It empties the key map, so it
    // has to run before the mappings below are added.
    KeyMapFixture::SetUp();
    ASSERT_TRUE(app.Initialize({}));
    // The app gets a plain pointer to a member of this fixture; TearDown takes it back before the
    // app is terminated.
    app.AddAttachment(&recorder);
    KeyCommandManager& keys = KeyCommandManager::Get();
    keys.AddKeyMapping(35117, kc::Character(u'Q'), mod::kCommand, 1, nullptr, false, false);
    keys.AddKeyMapping(35259, kc::Character(u'I'), {}, 1, nullptr, false, false);
    // Right is mapped twice for one command, plain and hold, so that the tests can see a press
    // fire it once and not twice.
    keys.AddKeyMapping(39005, kc::kRight, {}, 1, nullptr, false, false);
    keys.AddKeyMapping(39005, kc::kRight, {}, 1, nullptr, true, false);
    keys.AddKeyMapping(35508, kc::Character(u'1'), mod::kShift, 1, nullptr, false, false);
    auto* panel = app.GetWorkspace()->GetAllTabPanels()[0];
    edit->UI_SetLocalRectF({10, 10, 120, 22});
    panel->ChildPushBack(edit);
    pump.Drain();
    content = app.GetWorkspace()->GetMainTopLevelWindow()->UI_GetOwnWidget();
  }
  void TearDown() override {
    // Undoes SetUp from the end: the recorder first, then the app, then the base fixture's
    // reporter.
    app.RemoveAttachment(&recorder);
    app.Terminate();
    KeyMapFixture::TearDown();
  }
  // Lets a test choose the text and the auto-repeat flag itself, which a keyClick doesn't offer.
  // The event is delivered at once, so it may live on the stack; the drain runs whatever the
  // handler queued.
  void Send(QWidget* to, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text,
            bool repeat = false) {
    QKeyEvent event(type, key, mods, text, repeat);
    QApplication::sendEvent(to, &event);
    pump.Drain();
  }
};

TEST_F(KeyDispatchFixture, MappedKeysBecomeCommandsAndUnhandledOnesReachTheControl) {
  QTest::keyClick(content, Qt::Key_Q, Qt::ControlModifier);
  pump.Drain();
  EXPECT_EQ(recorder.log, std::vector<std::string>{"do 35117"});
  // Shift+1 arrives as "!"; the mapping of Shift with "1" takes it.
  Send(content, QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, "!");
  // The event carries the key "!", not "1", so the match has to find the unshifted key behind it.
  EXPECT_EQ(recorder.log.back(), "do 35508");
  // In a text field: the command first; when nobody takes it, the field types.
  edit->UI_GainKeyboardFocus();
  QLineEdit* line = edit->GetLineEdit();
  recorder.log.clear();
  // The mapping takes the key before the field sees it, so the command is logged and the text
  // stays empty.
  QTest::keyClick(line, Qt::Key_I);
  EXPECT_EQ(recorder.log, std::vector<std::string>{"do 35259"});
  EXPECT_EQ(line->text(), "");
  // From here on the command is refused, so "i" is typed after all, and "k" follows as an unmapped
  // key. The refusal isn't logged, which is why the log still has the one earlier entry.
  recorder.takeMark = false;
  QTest::keyClick(line, Qt::Key_I);
  QTest::keyClick(line, Qt::Key_K);  // not mapped
  EXPECT_EQ(line->text(), "ik");
  EXPECT_EQ(recorder.log, std::vector<std::string>{"do 35259"});
}

TEST_F(KeyDispatchFixture, HoldMappingsFireOnEveryRepeatAndEndOnRelease) {
  Send(content, QEvent::KeyPress, Qt::Key_Right, {}, "");
  // One press and three repeats make four commands, followed by a single end.
  for (int i = 0; i < 3; ++i) Send(content, QEvent::KeyPress, Qt::Key_Right, {}, "", true);
  Send(content, QEvent::KeyRelease, Qt::Key_Right, {}, "", true);  // the repeat's own release: no end
  Send(content, QEvent::KeyRelease, Qt::Key_Right, {}, "");
  EXPECT_EQ(recorder.log,
            (std::vector<std::string>{"do 39005", "do 39005", "do 39005", "do 39005", "end 39005"}));
  // A key without a hold mapping does not repeat.
  recorder.log.clear();
  // Ctrl+Q has a plain mapping only: the press runs it, the repeat does nothing, and the release
  // sends no end.
  Send(content, QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
  Send(content, QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q", true);
  Send(content, QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, "q");
  EXPECT_EQ(recorder.log, std::vector<std::string>{"do 35117"});
  // Keys of other windows are left alone.
  QWidget other;
  recorder.log.clear();
  QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(recorder.log.empty());
}

}  // namespace
