#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <thread>

#include "TestApp.h"
#include "registry/Store.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "zul/uisupport/CommandRegistry.h"

namespace {

using namespace zultest;

struct AppFixture : ::testing::Test {
  yului::harness::UiPump pump;
  void SetUp() override {
    UseFoldersOfThisCase();
    Log().clear();
  }
};

TEST_F(AppFixture, InitializeAndTerminateCallTheHooksInOrder) {
  TestApp app;
  EXPECT_EQ(zul::app::App::GetApp(), &app);
  ASSERT_TRUE(app.Initialize({}));
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "CreateErrorManager", "CreateLocalizer", "CreateXMLParserFactory",
                       "CreateSplashDialog", "LoadKeyCommands", "InitApplication", "CreateWorkspaceProvider",
                       "RegisterTabCreators with window", "CreateWorkspaceManager",
                       "InitMainWindowAndWorkspace", "InitApplication done", "InitCommandAttachments"}));
  // The first built-in workspace is current and the main window shows.
  ASSERT_TRUE(app.GetWorkspace());
  EXPECT_EQ(app.GetWorkspaceManager()->GetCurrentWorkspaceName(), u"Main");
  EXPECT_EQ(app.GetWorkspace()->GetAllTabPanels().size(), 1u);
  EXPECT_TRUE(app.GetWorkspace()->GetMainTopLevelWindow()->IsWindowShown());
  EXPECT_EQ(app.GetWorkspace()->GetMainTopLevelWindow()->GetQMainWindow()->objectName(), "Kelvra");
  // The framework remembered it in the private settings.
  EXPECT_EQ(app.GetDodPrivateSettings().GetKeyPath(), u"Software\\Vostrel\\ZulTest\\5.0\\Private");
  EXPECT_EQ(app.GetDodPrivateSettings().GetString(u"sLastSetWorkspace"), u"Main");
  Log().clear();
  app.Terminate();
  EXPECT_EQ(Log(), (std::vector<std::string>{"TerminateWorkspace", "TerminateApplication"}));
  EXPECT_FALSE(app.GetWorkspace());
}

TEST_F(AppFixture, TheSplashShowsWhileTheApplicationStarts) {
  TestApp app;
  app.withSplash = true;
  ASSERT_TRUE(app.Initialize({}));
  EXPECT_NE(std::find(Log().begin(), Log().end(), "InitApplication (splash shown)"), Log().end());
  ASSERT_TRUE(app.splash);
  EXPECT_FALSE(app.splash->IsOpen());
  app.Terminate();
}

TEST_F(AppFixture, IdleHooksRunOnTheProcessClockAndNeverReenter) {
  TestApp app;
  ASSERT_TRUE(app.Initialize({}));
  int idle = 0, nested = 0, extra = 0;
  app.idleWork = [&] {
    ++idle;
    // A hook that runs a modal loop: the idle turns inside it reach the
    // other hooks but not this one.
    if (idle == 3) {
      app.GetIdleDriver().RunHooks();
      app.GetIdleDriver().RunHooks();
      nested = idle;
    }
  };
  app.AddIdleHook([&] { ++extra; });
  pump.Drain();
  EXPECT_EQ(idle, 0);
  pump.Advance(1001);
  // A turn every 16.667 ms: 60 in a second, two more nested.
  EXPECT_EQ(app.GetIdleDriver().GetTicks(), 62u);
  EXPECT_EQ(idle, 60);
  EXPECT_EQ(nested, 3);
  EXPECT_EQ(extra, 62);
  // No clock, no turns: an idle program does nothing.
  pump.Drain();
  EXPECT_EQ(idle, 60);
  app.Terminate();
  pump.Advance(1000);
  EXPECT_EQ(idle, 60);
}

TEST_F(AppFixture, EndingTheLoopAsksCanQuitFromAnyThreadAndTheMainWindow) {
  TestApp app;
  ASSERT_TRUE(app.Initialize({}));
  app.quitAnswer = false;
  app.EndEventLoop();
  EXPECT_EQ(app.quitQuestions, 1);
  EXPECT_FALSE(app.IsEventLoopEnded());
  // Closing the main window asks, and the window stays.
  app.GetWorkspace()->GetMainTopLevelWindow()->GetQMainWindow()->close();
  pump.Drain();
  EXPECT_EQ(app.quitQuestions, 2);
  EXPECT_TRUE(app.GetWorkspace()->GetMainTopLevelWindow()->IsWindowShown());
  // From another thread the question is asked on the UI thread.
  app.quitAnswer = true;
  std::thread([&] { app.EndEventLoop(); }).join();
  EXPECT_EQ(app.quitQuestions, 2);
  pump.Drain();
  EXPECT_EQ(app.quitQuestions, 3);
  EXPECT_TRUE(app.IsEventLoopEnded());
  app.RunEventLoop();  // returns at once
  app.Terminate();
}

TEST_F(AppFixture, RecentFilesAreKeptInThePrivateSettingsAcrossRuns) {
  {
    TestApp app;
    ASSERT_TRUE(app.Initialize({}));
    app.SetMaximumRecentFiles(3);
    for (const char16_t* p : {u"/a.kvproj", u"/b.kvproj", u"/c.kvproj", u"/b.kvproj", u"/d.kvproj"})
      app.AddRecentFile(p);
    std::vector<std::u16string> list(app.RecentFilesBegin(), app.RecentFilesEnd());
    EXPECT_EQ(list, (std::vector<std::u16string>{u"/d.kvproj", u"/b.kvproj", u"/c.kvproj"}));
    app.RecentFilesRemove(u"/b.kvproj");
    app.Terminate();
  }
  EXPECT_EQ(registry::Store::Query(registry::Hive::kCurrentUser, u"Software\\Vostrel\\ZulTest\\5.0\\Private",
                                   u"MRU1")
                ->AsString(),
            u"/c.kvproj");
  EXPECT_FALSE(registry::Store::Query(registry::Hive::kCurrentUser,
                                      u"Software\\Vostrel\\ZulTest\\5.0\\Private", u"MRU2"));
  TestApp again;
  ASSERT_TRUE(again.Initialize({}));
  std::vector<std::u16string> list(again.RecentFilesBegin(), again.RecentFilesEnd());
  EXPECT_EQ(list, (std::vector<std::u16string>{u"/d.kvproj", u"/c.kvproj"}));
  again.Terminate();
}

// Who answers a command: the focused panel, the application's attachment,
// the application itself, or nobody, for execution and for the state query.
TEST_F(AppFixture, CommandsRouteFromThePanelThroughAttachmentsToTheApplication) {
  TestApp app;
  ASSERT_TRUE(app.Initialize({}));
  app.AutoDisableUserCmds(35000);
  auto* panel = static_cast<ProbePanel*>(app.GetWorkspace()->GetAllTabPanels()[0]);
  app.GetWorkspace()->FocusTab(panel);
  struct Attachment : zul::uisupport::CommandAttachment {
    std::vector<CommandID> commands;
    bool DoCommand(CommandID c) override {
      for (CommandID x : commands)
        if (x == c) {
          Log().push_back("attachment " + std::to_string(c));
          return true;
        }
      return false;
    }
    bool DoCommandEnablement(CommandID c, bool& enabled, bool&, std::u16string&) override {
      for (CommandID x : commands)
        if (x == c) {
          enabled = false;
          return true;
        }
      return false;
    }
  } attachment;
  attachment.commands = {35002, 35003};
  panel->commands = {35001, 35002};
  app.appCommands = {35002, 35003, 35004, 100};
  app.AddAttachment(&attachment);
  struct Row {
    CommandID id;
    bool handled;
    std::string who;
    bool enabled, checked;
    std::u16string text;
  } rows[] = {
      {35001, true, "panel 35001", true, true, u"start"},
      {35002, true, "panel 35002", true, true, u"start"},         // the panel comes first
      {35003, true, "attachment 35003", false, false, u"start"},  // then the attachment
      {35004, true, "app 35004", true, false, u"App 35004"},
      {35005, false, "", false, false, u"start"},  // nobody: a user command shows disabled
      {200, false, "", true, false, u"start"},     // nobody, but not a user command: unchanged
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Log().clear();
    EXPECT_EQ(app.ExecuteCommand(row.id), row.handled);
    EXPECT_EQ(Log(), row.who.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.who});
    bool enabled = true, checked = false;
    std::u16string text = u"start";
    app.GetCommandState(row.id, enabled, checked, text);
    EXPECT_EQ(enabled, row.enabled);
    EXPECT_EQ(checked, row.checked);
    EXPECT_EQ(text, row.text);
  }
  // A handler that throws is reported and counts as not having handled it:
  // the command goes on along the chain.
  panel->throwOn = true;
  Log().clear();
  EXPECT_TRUE(app.ExecuteCommand(35003));
  EXPECT_EQ(Log(), std::vector<std::string>{"attachment 35003"});
  app.RemoveAttachment(&attachment);
  Log().clear();
  EXPECT_TRUE(app.ExecuteCommand(35003));
  EXPECT_EQ(Log(), std::vector<std::string>{"app 35003"});
  panel->throwOn = false;
  app.Terminate();
}

}  // namespace
