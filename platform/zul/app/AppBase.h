#pragma once

#include <boost/intrusive_ptr.hpp>
#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "yulcore/ErrorManager.h"
#include "yulcore/Localizer.h"
#include "yulcore/XmlParser.h"
#include "yului/ui/OS_Dialog.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"
#include "zul/app/AppInitArgs.h"
#include "zul/app/IdleDriver.h"
#include "zul/app/PrivateSettings.h"
#include "zul/uisupport/CommandHandler.h"
#include "zul/uisupport/CommandRouter.h"

namespace yulworkspace::workspace {
class Workspace;
class ManagerBase;
class BuiltInWorkspaceProviderBase;
}  // namespace yulworkspace::workspace

namespace zul::uisupport {
class KeyDispatcher;
}

namespace shell {
class InstanceServer;
}

namespace zul::app {

// The application framework's application. The program derives its
// application from DocumentApplication and overrides the hooks below;
// Initialize and Terminate call them in a fixed order:
//
// Initialize (args):
//   1. the error manager, the localizer and the XML parser factory (each
//      installed process-wide when the hook gives one);
//   2. the splash dialog (shown until the main window shows);
//   3. LoadKeyCommands;
//   4. InitApplication, whose base part makes the workspace provider, the
//      workspace with its main window, registers the tab creators, makes the
//      workspace manager and sets up the first workspace
//      (InitMainWindowAndWorkspace);
//   5. InitCommandAttachments, once the menu bar exists;
//   then the main window shows, keys start to become commands, the idle
//   hooks (RunWelcome, OnIdle, AddIdleHook) run, and, when this process
//   holds the single-instance lock (shell::InstanceLock), a second instance's
//   command line is handed to the main window node's OS-event function as
//   message 74 (OSEvent::kCopyData, first parameter "POBS", the UTF-16 text
//   with its zero as data), after the window was raised.
// Terminate: TerminateWorkspace (keeps the layout), then
// TerminateApplication (the base part closes the main window).
//
// Commands go along a chain (ExecuteCommand): the focused panel, its frame,
// the application's command handler (its attachments first), then the
// framework, which opens the menus of the "Menus.*" commands. A state query
// goes the same way; a command of the user (AutoDisableUserCmds) that
// nobody answers shows disabled.
class AppBase : public uisupport::CommandRouter {
 public:
  AppBase();
  ~AppBase() override;
  AppBase(const AppBase&) = delete;
  AppBase& operator=(const AppBase&) = delete;

  // Runs the start-up; the result is InitApplication's.
  bool Initialize(const AppInitArgs& args);
  void Terminate();
  bool IsInitialized() const { return initialized_; }

  // --- what the framework keeps
  yulworkspace::workspace::Workspace* GetWorkspace() const { return workspace_.get(); }
  yulworkspace::workspace::ManagerBase* GetWorkspaceManager() const { return workspaceManager_.get(); }
  yulworkspace::workspace::BuiltInWorkspaceProviderBase* GetWorkspaceProvider() const {
    return workspaceProvider_.get();
  }
  yului::utility::ResourceManager* GetAppResourceManager() { return &resources_; }
  yului::utility::DrawbotImageResourceCache* GetDrawbotImageCache() { return &images_; }
  // The registry key "Software\<company>\<name>\<version>\Private", where the
  // framework keeps "sLastSetWorkspace" and the recent files.
  PrivateSettings& GetDodPrivateSettings();
  // The application's command handler: the application itself when it is
  // one, else one of the framework's.
  uisupport::CommandHandler* GetCommandHandler();
  IdleDriver& GetIdleDriver() { return idle_; }

  // Commands from `first` on are the user's: when nobody answers their
  // state they show disabled.
  void AutoDisableUserCmds(uisupport::CommandID first) { autoDisableFrom_ = first; }
  uisupport::CommandID GetAutoDisableFirst() const { return autoDisableFrom_; }

  // --- commands (CommandRouter)
  bool ExecuteCommand(uisupport::CommandID command) override;
  bool GetCommandState(uisupport::CommandID command, bool& enabled, bool& checked,
                       std::u16string& text) override;
  void EndHoldCommand(uisupport::CommandID command) override;

  // A hook run on every idle turn after RunWelcome and OnIdle; the number
  // removes it.
  int AddIdleHook(std::function<void()> hook) { return idle_.AddHook(std::move(hook)); }
  void RemoveIdleHook(int id) { idle_.RemoveHook(id); }

  // The end of the program, asked for: ends the event loop when CanQuit
  // agrees (OS_AppBase).
  virtual void EndEventLoop() = 0;

  // --- identity
  virtual std::u16string GetAppName() { return u"Application"; }
  virtual std::u16string GetAppVersion() { return u"1.0"; }
  virtual std::u16string GetAppVersionNumber() { return GetAppVersion(); }
  virtual std::u16string GetCompanyName() { return u"Company"; }
  virtual std::u16string GetAppCode() { return {}; }
  virtual std::u16string GetAppEdition() { return {}; }

 protected:
  // --- the hooks, in the order Initialize calls them
  virtual yulcore::config::ErrorManager* CreateErrorManager() { return nullptr; }
  virtual yulcore::config::Localizer* CreateLocalizer() { return nullptr; }
  virtual void CreateXMLParserFactory(std::unique_ptr<yulcore::xml::XMLParserFactory>& factory);
  virtual boost::intrusive_ptr<yului::ui::OS_Dialog> CreateSplashDialog() { return nullptr; }
  virtual void LoadKeyCommands() {}
  virtual bool InitApplication(const AppInitArgs& args);
  virtual yulworkspace::workspace::BuiltInWorkspaceProviderBase* CreateWorkspaceProvider() { return nullptr; }
  virtual void RegisterTabCreators(yulworkspace::workspace::Workspace* workspace);
  virtual yulworkspace::workspace::ManagerBase* CreateWorkspaceManager();
  virtual void InitMainWindowAndWorkspace();
  virtual void InitCommandAttachments() {}
  virtual void TerminateWorkspace();
  virtual void TerminateApplication();
  // Asked before the program ends (EndEventLoop, closing the main window).
  virtual bool CanQuit() { return true; }
  // Idle hooks, called again and again while the event loop runs.
  virtual void RunWelcome() {}
  virtual void OnIdle() {}
  // The framework's own commands: the "Menus.*" commands open their menu.
  virtual bool DoFrameworkCommand(uisupport::CommandID command);

 private:
  friend class OS_AppBase;
  void SaveLastSetWorkspace();
  void HandOver(const std::u16string& commandLine);

  bool initialized_ = false;
  yului::utility::OS_ResourceManager resources_;
  yului::utility::DrawbotImageResourceCache images_;
  std::unique_ptr<PrivateSettings> privateSettings_;
  std::unique_ptr<yulworkspace::workspace::BuiltInWorkspaceProviderBase> workspaceProvider_;
  std::unique_ptr<yulworkspace::workspace::Workspace> workspace_;
  std::unique_ptr<yulworkspace::workspace::ManagerBase> workspaceManager_;
  std::unique_ptr<uisupport::CommandHandler> ownHandler_;
  std::unique_ptr<uisupport::KeyDispatcher> keys_;
  std::unique_ptr<shell::InstanceServer> instances_;
  boost::intrusive_ptr<yului::ui::OS_Dialog> splash_;
  std::shared_ptr<yulcore::config::ErrorManager> errorManager_;
  std::shared_ptr<yulcore::config::Localizer> localizer_;
  std::shared_ptr<yulcore::xml::XMLParserFactory> parserFactory_;
  IdleDriver idle_;
  uisupport::CommandID autoDisableFrom_ = INT_MAX;
};

}  // namespace zul::app
