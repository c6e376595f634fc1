/*
 * Runs short scripts against the application object of a started program and compares the text
 * that comes back. Start has to come before the first Run, and what a test wants set up
 * beforehand, such as the program folder, goes ahead of it. The walk over the clip rows is watched
 * through a row provider and a delay function, both set by static calls on AppObject; they hold
 * references to a test's locals, so the tests clear them before they end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Jaxtel/ZqCore.h"
#include "ScriptLayerTestSupport.h"
#include "Source/TestScripting/AppObject.h"
#include "Source/UI/ShotList/tests/ShotListTestSupport.h"
#include "yulcore/ClientVersion.h"
#include "yulcore/Console.h"
#include "yulcore/Utf16.h"
#include "yului/testing/DialogScript.h"
#include "yulworkspace/sharedui/ConsolePanel.h"

namespace kelvra::scripttest {
namespace {

using AppObjectTest = ScriptLayerApp;

// The Project panel's rows as the memory test walks them.
struct Rows : objmodel::ClipListRows {
  long count = 0;
  std::vector<long> selected;
  long CountRows() override { return count; }
  // Only the row is recorded; the flag is ignored.
  void SelectRowAt(long row, bool) override { selected.push_back(row); }
};

// A file that cannot be opened also reads as empty text, so a check for an empty log needs a check
// that the file exists beside it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Run gives a script's error back as text, so failures sit in the same table as values.
TEST_F(AppObjectTest, TellsWhichApplicationAndDrivesIt) {
  Start(true);
  struct Case {
    const char16_t* script;
    std::u16string expected;
  };
  // The cases share one program and run in order. Surplus arguments are accepted, as stopRecord(1,
  // 2) shows, while a missing argument and one of the wrong kind give the same error text.
  const std::vector<Case> cases = {
      {u"app.name", u"Kelvra"},
      {u"app.version", u"5.0"},
      {u"app.config", u"Release"},
      {u"app.platform", u"Linux"},
      {u"app.location", yulcore::filesupport::commondirs::MainExecutableFile()},
      {u"/^[0-9]+$/.test(app.buildNumber)", u"true"},
      {u"typeof app.test", u"object"},
      {u"app.isAppInitialized()", u"false"},
      {u"app.startRecord()", u"true"},
      {u"app.stopRecord(1, 2)", u"true"},
      {u"app.loadClipsRAMTest(3, 0.5)", u"false"},
      {u"app.loadClipsRAMTest(3)", u"Error: Error - Bad argument list."},
      {u"app.loadClipsRAMTest('3', 1)", u"Error: Error - Bad argument list."},
      {u"app.executeConsoleCommand(5)", u"Error: Error - Bad argument list."},
      {u"app.lastSender = 'peer'; app.lastSender", u"peer"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.expected) << yulcore::ToUTF8(c.script);
  // Record and Stop go the way of the menu's commands, so the transport
  // controls take them before the application object; the live camera case
  // of the UI automation tests judges the takes they make.
  EXPECT_TRUE(app->commands.empty());
}

TEST_F(AppObjectTest, InitialisedOnceAProjectIsMadeAndTheMemoryTestWalksTheRows) {
  Start(true);
  EXPECT_EQ(Run(u"app.isAppInitialized()"), u"false");
  const std::string base = ui::testsupport::CasePath("projects");
  std::filesystem::create_directories(base);
  app->BaseFolder = yulcore::ToUTF16(base);
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day1/Day1.kvproj")));
  EXPECT_EQ(Run(u"app.isAppInitialized()"), u"true");

  // No Project panel: no walk, no log.
  ui::ClipListPanelAccess* projectPanel = app->GetClipListPanel();
  // Kept so that it can be put back at the end, after the parts that run with no panel and with a
  // fake one.
  ASSERT_NE(projectPanel, nullptr);
  app->SetClipListPanel(nullptr);
  const std::string log = home.package + "/loadClipsRAMTest.txt";
  EXPECT_EQ(Run(u"app.loadClipsRAMTest(2, 0)"), u"false");
  EXPECT_FALSE(std::filesystem::exists(log));

  Rows rows;
  rows.count = 3;
  std::vector<long> delays;
  // With a provider set the walk works although the panel is still null.
  objmodel::AppObject::SetClipListRowsProvider([&] { return &rows; });
  objmodel::AppObject::SetDelayForTest([&](long ms) { delays.push_back(ms); });
  // A count of 0 selects nothing, yet it succeeds and creates the log.
  EXPECT_EQ(Run(u"app.loadClipsRAMTest(0, 1)"), u"true");
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(ReadAll(log), "");
  {
    // The first idle turn of the walk is the program's first: its welcome
    // screen comes up and is closed.
    yului::harness::DialogScript script;
    script.AnswerCancel("Welcome to Vostrel Kelvra");
    // Ten rows are asked for but only three exist, so the walk ends at three. The wait is given in
    // seconds and cut to whole milliseconds: 0.0259 is 25.9 ms, hence 25 for each row.
    EXPECT_EQ(Run(u"app.loadClipsRAMTest(10, 0.0259)"), u"true");
  }
  EXPECT_EQ(rows.selected, (std::vector<long>{0, 1, 2}));
  EXPECT_EQ(delays, (std::vector<long>{25, 25, 25}));
  const std::string text = ReadAll(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  // rfind from position 0 can match only at the start, so this asks whether the first line begins
  // with row 0.
  EXPECT_EQ(text.rfind("0--", 0), 0u) << text;
  delays.clear();
  // A negative wait is held at 0, and the delay function is still called once for the one row.
  EXPECT_EQ(Run(u"app.loadClipsRAMTest(1, -4)"), u"true");
  EXPECT_EQ(delays, (std::vector<long>{0}));
  objmodel::AppObject::SetClipListRowsProvider(nullptr);

  // Without rows of a test's own, the walk goes over the Project panel's.
  ui::shotlisttest::FakePanel panel;
  app->SetClipListPanel(&panel);
  for (int i = 0; i < 4; ++i) panel.rows.push_back(cliptest::MakeClip());
  EXPECT_EQ(Run(u"app.loadClipsRAMTest(3, 0)"), u"true");
  // Each selection replaces the one before: after three steps over four rows only the third, index
  // 2, is left, though SelectClipRows was called three times.
  EXPECT_EQ(panel.selected, (std::vector<ui::CClipInfoPtr>{panel.rows[2]}));
  EXPECT_EQ(std::count(panel.calls.begin(), panel.calls.end(), "SelectClipRows"), 3);
  // The fake panel is a local, so the application must be given its own panel back before the fake
  // goes away.
  app->SetClipListPanel(projectPanel);
  objmodel::AppObject::SetDelayForTest(nullptr);
}

TEST_F(AppObjectTest, TheLogGoesToAProgramFolderWithAnyName) {
  // The name has letters outside ASCII, so the log's path must survive the conversions between
  // encodings. It is set before Start, so that the program comes up with this folder.
  home.package = ui::testsupport::CasePath("Überspielung 東京");
  std::filesystem::create_directories(home.package);
  Start(true);
  const std::string base = ui::testsupport::CasePath("projects");
  std::filesystem::create_directories(base);
  app->BaseFolder = yulcore::ToUTF16(base);
  ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(base + "/Day1/Day1.kvproj")));
  Rows rows;
  objmodel::AppObject::SetClipListRowsProvider([&] { return &rows; });
  // No rows and a count of 0: only the creation of the log matters here, so no delay function is
  // needed.
  EXPECT_EQ(Run(u"app.loadClipsRAMTest(0, 0)"), u"true");
  objmodel::AppObject::SetClipListRowsProvider(nullptr);
  EXPECT_TRUE(std::filesystem::exists(home.package + "/loadClipsRAMTest.txt"));
}

TEST_F(AppObjectTest, ConsoleCommandsAndTheLineForAnUnknownOne) {
  Start(true);
  // The handler's true is what the script sees as "Success"; the word after the command's name
  // does not hinder finding it.
  yulcore::console::RegisterCommand("take.mark",
                                    [](const yulcore::UTF16String&, std::ostream&) { return true; });
  EXPECT_EQ(Run(u"app.executeConsoleCommand('take.mark now')"), u"Success");
  EXPECT_EQ(Run(u"app.executeConsoleCommand('con.help')"), u"Success");
  EXPECT_EQ(Run(u"app.executeConsoleCommand('roll.camera')"), u"Failed");
  // The panel is opened between two identical failures. The exact comparison below shows that it
  // holds the line of the second one only, and that the script's answer is "Failed" with or
  // without a panel.
  auto* console = yulworkspace::sharedui::ConsolePanel::Open();
  EXPECT_EQ(Run(u"app.executeConsoleCommand('roll.camera')"), u"Failed");
  EXPECT_EQ(console->Text(), "Command roll.camera unknown!. Try 'con.help'.\r\n");
  yulworkspace::sharedui::ConsolePanel::Close();
  // The command was registered by a free function and not through app, so the test removes it
  // itself.
  yulcore::console::UnregisterCommand("take.mark");
}

TEST_F(AppObjectTest, QuitEndsTheApplicationsLoop) {
  Start(true);
  EXPECT_EQ(Run(u"app.quit()"), u"true");
  // The end of the loop is checked only after the pending events have run.
  pump.Drain();
  EXPECT_TRUE(app->IsEventLoopEnded());
}

}  // namespace
}  // namespace kelvra::scripttest
