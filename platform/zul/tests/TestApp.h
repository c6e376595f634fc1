/*
 * Gives tests a complete application with fixed names, one built-in workspace and a shared log.
 * The application's hooks and ProbePanel write to the same Log(), so a test can check the order of
 * startup, shutdown and command handling in one list. OneLayoutProvider describes a tab of type
 * "Test_Probe", and the ProbeCreator registered under that type turns it into a ProbePanel. Tests
 * steer the answers through public fields, and call UseFoldersOfThisCase before they start the
 * application.
 */
#pragma once
// A small application for the framework's tests: it logs its hooks, answers
// a few commands, and has two panel kinds.

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"
#include "zul/app/DocumentApplication.h"
#include "zul/uisupport/CommandHandler.h"

namespace zultest {

using namespace yulworkspace::workspace;
using zul::uisupport::CommandID;

// Test cases of one program run side by side: each keeps its preferences
// (registry, workspaces) and its runtime folder (the single-instance lock
// and socket) in folders of its own.
// The temporary folder is the process's, which runs every case when the
// program runs whole: each case takes folders numbered for it, so no case
// reads the settings an earlier one saved. The names stay short: the runtime
// folder holds the single-instance socket, whose path has a small limit.
inline void UseFoldersOfThisCase() {
  // The static of an inline function is one object for the whole program, so source files that
  // include this header share the count. The first call uses "c1-prefs" and "c1-run", the second
  // "c2-prefs" and "c2-run".
  static int cases = 0;
  const std::string name = "c" + std::to_string(++cases);
  ::setenv("KELVRA_PREFS_DIR", kelvra::testkit::TempPath(name + "-prefs").c_str(), 1);
  ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::TempPath(name + "-run").c_str(), 1);
}

// The list lives as long as the program and is not emptied between cases; a test that compares all
// of it has to clear it first.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// A panel that answers the commands in `commands` and logs them.
class ProbePanel : public TabPanel {
 public:
  ProbePanel(Workspace* w, Frame* f, const std::string& type)
      : TabPanel(w, f, true, type, u"Probe", {}, true) {}
  std::vector<CommandID> commands;
  // Makes DoTabCommand throw before it looks at the list, so a test can see how a failing panel is
  // treated. State queries are not affected.
  bool throwOn = false;
  bool DoTabCommand(std::int32_t command) override {
    if (throwOn) throw std::runtime_error("panel fault");
    for (CommandID c : commands)
      if (c == command) {
        Log().push_back("panel " + std::to_string(command));
        return true;
      }
    return false;
  }
  // Sets the check but leaves the text as passed in. The application's answer does the reverse, so
  // a test can tell from the item which of the two answered.
  bool DoTabCommandEnablement(std::int32_t command, bool& enabled, bool& checked, std::u16string&) override {
    for (CommandID c : commands)
      if (c == command) {
        enabled = true;
        checked = true;
        return true;
      }
    return false;
  }
};

class ProbeCreator : public TabCreator {
 public:
  using TabCreator::TabCreator;
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new ProbePanel(w, f, GetTabType()); }
};

class OneLayoutProvider : public BuiltInWorkspaceProviderBase {
 public:
  // The name listed here has to be the one BuildBuiltInWorkspace accepts; it returns null for
  // others.
  void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) override { names.push_back(u"Main"); }
  WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) override {
    if (name != u"Main") return nullptr;
    auto* builder = new WorkspaceBuilder(nullptr);
    // The layout is a nested property list: each level holds a "count" and entries numbered from
    // 0, here one frame, "frame-0", with one tab, "tab-0". An added entry needs its count raised
    // too.
    auto& frames = builder->GetPropList().SetList("frames");
    frames.SetInt32("count", 1);
    auto& f = frames.SetList("frame-0");
    auto& tabs = f.SetList("tabs");
    tabs.SetInt32("count", 1);
    // Must equal the type that RegisterTabCreators gives to ProbeCreator.
    tabs.SetList("tab-0").SetString("type", "Test_Probe");
    return builder;
  }
};

class TestApp : public zul::app::DocumentApplication, public zul::uisupport::CommandHandler {
 public:
  // Read by both OnCommand and UpdateCommandState, so a listed command is enabled as well as
  // handled; others get false from both.
  std::vector<CommandID> appCommands;
  bool quitAnswer = true;
  // Counts the calls of CanQuit, whichever answer quitAnswer gives.
  int quitQuestions = 0;
  // Runs at every OnIdle until it is reset; an empty function is skipped.
  std::function<void()> idleWork;
  // Has to be set before startup reaches CreateSplashDialog, where it is read once.
  bool withSplash = false;
  // Kept here so that InitApplication can look whether the splash is open at that moment; it stays
  // null without withSplash.
  boost::intrusive_ptr<yului::ui::OS_Dialog> splash;

  std::u16string GetAppName() override { return u"ZulTest"; }
  std::u16string GetCompanyName() override { return u"Vostrel"; }
  std::u16string GetAppVersion() override { return u"5.0"; }

  bool OnCommand(CommandID command) override {
    for (CommandID c : appCommands)
      if (c == command) {
        Log().push_back("app " + std::to_string(command));
        return true;
      }
    return false;
  }
  // For 35101 the text becomes "App 35101"; the unnamed check flag keeps the value passed in.
  bool UpdateCommandState(CommandID command, bool& enabled, bool&, std::u16string& text) override {
    for (CommandID c : appCommands)
      if (c == command) {
        enabled = true;
        text = u"App " + yulcore::ToUTF16(std::to_string(command));
        return true;
      }
    return false;
  }

 protected:
  // Logs its place in the startup order and supplies no object, as the localizer hook below does.
  yulcore::config::ErrorManager* CreateErrorManager() override {
    Log().push_back("CreateErrorManager");
    return nullptr;
  }
  yulcore::config::Localizer* CreateLocalizer() override {
    Log().push_back("CreateLocalizer");
    return nullptr;
  }
  void CreateXMLParserFactory(std::unique_ptr<yulcore::xml::XMLParserFactory>&) override {
    Log().push_back("CreateXMLParserFactory");
  }
  boost::intrusive_ptr<yului::ui::OS_Dialog> CreateSplashDialog() override {
    Log().push_back("CreateSplashDialog");
    if (withSplash) splash = new yului::ui::OS_Dialog(u"Splash", nullptr);
    return splash;
  }
  void LoadKeyCommands() override { Log().push_back("LoadKeyCommands"); }
  // The two log lines enclose the base call, so hooks logged between them are known to have run
  // inside it.
  bool InitApplication(const zul::app::AppInitArgs& args) override {
    Log().push_back(splash && splash->IsOpen() ? "InitApplication (splash shown)" : "InitApplication");
    bool ok = DocumentApplication::InitApplication(args);
    Log().push_back("InitApplication done");
    return ok;
  }
  BuiltInWorkspaceProviderBase* CreateWorkspaceProvider() override {
    Log().push_back("CreateWorkspaceProvider");
    return new OneLayoutProvider;
  }
  // Records whether the workspace already belongs to the application and has its main window when
  // creators are registered; "?" in the log means the order of startup changed.
  void RegisterTabCreators(Workspace* w) override {
    Log().push_back(std::string("RegisterTabCreators ") +
                    (GetWorkspace() == w && w->GetMainTopLevelWindow() ? "with window" : "?"));
    w->RegisterTabCreator(new ProbeCreator(std::string("Test_Probe")));
  }
  ManagerBase* CreateWorkspaceManager() override {
    Log().push_back("CreateWorkspaceManager");
    return DocumentApplication::CreateWorkspaceManager();
  }
  // Logs first and then calls the base, which does the real work; without that call the window and
  // workspace would not be set up.
  void InitMainWindowAndWorkspace() override {
    Log().push_back("InitMainWindowAndWorkspace");
    DocumentApplication::InitMainWindowAndWorkspace();
  }
  void InitCommandAttachments() override { Log().push_back("InitCommandAttachments"); }
  void TerminateWorkspace() override {
    Log().push_back("TerminateWorkspace");
    DocumentApplication::TerminateWorkspace();
  }
  void TerminateApplication() override {
    Log().push_back("TerminateApplication");
    DocumentApplication::TerminateApplication();
  }
  bool CanQuit() override {
    ++quitQuestions;
    return quitAnswer;
  }
  void OnIdle() override {
    if (idleWork) idleWork();
  }
};

}  // namespace zultest
