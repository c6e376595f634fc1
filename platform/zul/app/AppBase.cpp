/*
 * Runs the application's life from start-up to shutdown and routes commands in between. Initialize
 * installs the process-wide services, has InitApplication build provider, workspace and manager,
 * and only then starts the parts that call back into them: key dispatcher, instance server and
 * idle driver. Terminate stops those parts first, then saves the layout and takes the workspace
 * down. The name of the current workspace is written to the private settings on each change and
 * read back at the next start. Commands and state queries take the same path, from the focused
 * panel outwards, until one link answers.
 */
#include "zul/app/AppBase.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "shell/SingleInstance.h"
#include "yulcore/ClientInfo.h"
#include "yulcore/Utf16.h"
#include "yului/ui/EventPump.h"
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"
#include "yulworkspace/workspace/Manager.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspaceutils/WorkspaceDirs.h"
#include "zul/uisupport/AnswerGuard.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyDispatcher.h"
#include "zul/uisupport/Menus.h"

namespace zul::app {

using yulworkspace::workspace::Workspace;

namespace {

constexpr char16_t kLastSetWorkspace[] = u"sLastSetWorkspace";

constexpr auto Link = uisupport::AnsweredWithoutFault;

}  // namespace

AppBase::AppBase() { uisupport::CommandRouter::Set(this); }

// Virtual calls made from here no longer reach a derived class's overrides. A class whose
// TerminateWorkspace or TerminateApplication must run has to have Terminate called before
// destruction starts; the call here then does nothing.
AppBase::~AppBase() {
  if (initialized_) Terminate();
  // What Initialize installed process-wide goes with the application.
  if (errorManager_ && yulcore::config::ErrorManager::Get() == errorManager_)
    yulcore::config::ErrorManager::Set(nullptr);
  // Each service is taken out only if it is still the installed one, so one that somebody else set
  // later stays.
  if (localizer_ && yulcore::config::Localizer::Get() == localizer_) yulcore::config::Localizer::Set(nullptr);
  if (parserFactory_ && yulcore::xml::GetParserFactory() == parserFactory_)
    yulcore::xml::SetParserFactory(nullptr);
}

void AppBase::CreateXMLParserFactory(std::unique_ptr<yulcore::xml::XMLParserFactory>&) {}

PrivateSettings& AppBase::GetDodPrivateSettings() {
  // Made on first use because the key is built from virtual functions, which give the derived
  // class's names only after construction. The defaults give
  // "Software\Company\Application\1.0\Private". Later changes to the names have no effect on it.
  if (!privateSettings_) {
    privateSettings_ = std::make_unique<PrivateSettings>(
        u"Software\\" + GetCompanyName() + u"\\" + GetAppName() + u"\\" + GetAppVersion() + u"\\Private");
  }
  return *privateSettings_;
}

uisupport::CommandHandler* AppBase::GetCommandHandler() {
  // A derived application may inherit CommandHandler as well; then it handles commands itself and
  // no separate handler is made.
  if (auto* self = dynamic_cast<uisupport::CommandHandler*>(this)) return self;
  if (!ownHandler_) ownHandler_ = std::make_unique<uisupport::CommandHandler>();
  return ownHandler_.get();
}

// ---------------------------------------------------------------- start and end

bool AppBase::Initialize(const AppInitArgs& args) {
  // Comes first because the splash dialog and the windows need the Qt application object.
  yului::ui::EnsureApplication();
  yulcore::config::SetClientName(GetAppName());
  // The hook hands over ownership of a raw pointer. When it gives null, the error manager already
  // in place stays in use.
  if (yulcore::config::ErrorManager* manager = CreateErrorManager()) {
    errorManager_.reset(manager);
    yulcore::config::ErrorManager::Set(errorManager_);
  }
  if (yulcore::config::Localizer* localizer = CreateLocalizer()) {
    localizer_.reset(localizer);
    yulcore::config::Localizer::Set(localizer_);
  }
  std::unique_ptr<yulcore::xml::XMLParserFactory> factory;
  CreateXMLParserFactory(factory);
  if (factory) {
    parserFactory_ = std::move(factory);
    yulcore::xml::SetParserFactory(parserFactory_);
  }

  splash_ = CreateSplashDialog();
  if (splash_) {
    splash_->Show();
    // The event loop isn't running yet, so pending events are processed here to let the splash
    // dialog paint.
    QCoreApplication::processEvents();
  }

  LoadKeyCommands();
  // Stays false if InitApplication is left by an exception that the handler catches. The start-up
  // goes on after that, including InitCommandAttachments.
  bool ok = false;
  yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { ok = InitApplication(args); });
  yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { InitCommandAttachments(); });

  if (splash_) {
    splash_->EndDialog(yului::ui::UI_DialogViewContainer::kOK);
    splash_.reset();
  }
  // The workspace is missing when an override of InitApplication doesn't call the base part, or
  // when it failed early.
  if (workspace_) {
    if (auto* window = workspace_->GetMainTopLevelWindow()) {
      if (QMainWindow* qwindow = window->GetQMainWindow())
        qwindow->setObjectName(QString::fromStdU16String(args.windowClass));
      window->ShowWindow();
      keys_ = std::make_unique<uisupport::KeyDispatcher>(window->GetNativeWindow());
      // Listens only while the main window exists (until Terminate).
      instances_ = std::make_unique<shell::InstanceServer>();
      instances_->Start([this](const std::u16string& line) { HandOver(line); });
    }
  }
  idle_.AddHook([this] { RunWelcome(); });
  idle_.AddHook([this] { OnIdle(); });
  idle_.Start();
  // Set even when `ok` is false, so that Terminate still takes down whatever was built.
  initialized_ = true;
  return ok;
}

void AppBase::Terminate() {
  if (!initialized_) return;
  initialized_ = false;
  // These three go before the workspace because their callbacks reach it: a handed-over command
  // line or a key arriving later would find it half gone.
  idle_.Stop();
  instances_.reset();
  keys_.reset();
  // Saving and teardown are guarded separately, so an exception caught while saving doesn't keep
  // the workspace from being closed.
  yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { TerminateWorkspace(); });
  yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { TerminateApplication(); });
}

bool AppBase::InitApplication(const AppInitArgs&) {
  // The order matters: the manager is given raw pointers to the provider and the workspace, and
  // the tab creators are registered before the first workspace is set.
  workspaceProvider_.reset(CreateWorkspaceProvider());
  workspace_ = std::make_unique<Workspace>(GetAppName());
  workspace_->GetMainTopLevelWindow()->SetCloseRequestHandler([this] { EndEventLoop(); });
  RegisterTabCreators(workspace_.get());
  workspaceManager_.reset(CreateWorkspaceManager());
  // Added after CreateWorkspaceManager has returned, so changes during the manager's own
  // Initialize aren't recorded, while the first workspace set below can be.
  if (workspaceManager_) workspaceManager_->AddChangeListener([this] { SaveLastSetWorkspace(); });
  InitMainWindowAndWorkspace();
  return true;
}

void AppBase::RegisterTabCreators(Workspace*) {}

yulworkspace::workspace::ManagerBase* AppBase::CreateWorkspaceManager() {
  auto dirs = yulworkspace::workspaceutils::GetWorkspaceDirs(GetAppName());
  auto* manager = new yulworkspace::workspace::Manager(workspace_.get(), dirs.user, dirs.modified,
                                                       dirs.lastUsed, workspaceProvider_.get(), 0);
  manager->Initialize();
  return manager;
}

void AppBase::InitMainWindowAndWorkspace() {
  if (!workspaceManager_) return;
  workspaceManager_->ApplyDefaultMainWindowSize();
  std::u16string name = GetDodPrivateSettings().GetString(kLastSetWorkspace).value_or(u"");
  // The stored workspace may have been removed since the last run; then the first known name is
  // used. With no names at all, none is set.
  if (name.empty() || !workspaceManager_->HasNamedWorkspace(name)) {
    std::vector<std::u16string> names = workspaceManager_->GetWorkspaceNames();
    name = names.empty() ? std::u16string() : names.front();
  }
  if (!name.empty()) workspaceManager_->SetCurrentWorkspace(name);
}

void AppBase::SaveLastSetWorkspace() {
  if (!workspaceManager_) return;
  const std::u16string& name = workspaceManager_->GetCurrentWorkspaceName();
  if (name.empty()) return;
  PrivateSettings& settings = GetDodPrivateSettings();
  // Compares first, so that a change notice for the same workspace causes no write.
  if (settings.GetString(kLastSetWorkspace) != name) settings.SetString(kLastSetWorkspace, name);
}

// Needs the manager and its workspace alive, so it has to run before TerminateApplication.
void AppBase::TerminateWorkspace() {
  if (workspaceManager_) workspaceManager_->SaveState();
  SaveLastSetWorkspace();
}

void AppBase::TerminateApplication() {
  // Reverse order of creation: the manager holds pointers to both others, so it goes first.
  workspaceManager_.reset();
  if (workspace_) workspace_->Close();
  workspace_.reset();
  workspaceProvider_.reset();
}

void AppBase::HandOver(const std::u16string& commandLine) {
  auto* window = workspace_ ? workspace_->GetMainTopLevelWindow() : nullptr;
  if (!window) return;
  window->Raise();
  // The zero is appended explicitly so that `dataSize` counts it: "ab" gives 3 units, 6 bytes. The
  // buffer is local, so a receiver that needs the text after the dispatch must copy it.
  std::u16string data = commandLine + u'\0';
  yului::ui::OSEvent event;
  event.message = yului::ui::OSEvent::kCopyData;
  event.wParam = shell::SingleInstance::kMagic;
  event.data = data.data();
  event.dataSize = data.size() * sizeof(char16_t);
  window->UI_DispatchOSEvent(event);
}

// ---------------------------------------------------------------- commands

bool AppBase::ExecuteCommand(uisupport::CommandID command) {
  using yulworkspace::workspace::TabPanel;
  TabPanel* panel = workspace_ ? workspace_->GetFocusedTabPanel() : nullptr;
  // Holds a reference for the whole call: a command may close the very panel that handles it, and
  // the panel is used again below if it doesn't answer.
  boost::intrusive_ptr<TabPanel> keep(panel);
  if (panel && Link([&] { return panel->DoTabCommand(command); })) return true;
  if (panel && panel->GetFrame() && Link([&] { return panel->GetFrame()->DoFrameCommand(command); }))
    return true;
  if (GetCommandHandler()->DispatchCommand(command)) return true;
  return Link([&] { return DoFrameworkCommand(command); });
}

bool AppBase::GetCommandState(uisupport::CommandID command, bool& enabled, bool& checked,
                              std::u16string& text) {
  using yulworkspace::workspace::TabPanel;
  TabPanel* panel = workspace_ ? workspace_->GetFocusedTabPanel() : nullptr;
  boost::intrusive_ptr<TabPanel> keep(panel);
  if (panel && Link([&] { return panel->DoTabCommandEnablement(command, enabled, checked, text); }))
    return true;
  if (panel && panel->GetFrame() &&
      Link([&] { return panel->GetFrame()->DoFrameCommandEnablement(command, enabled, checked, text); }))
    return true;
  if (GetCommandHandler()->DispatchCommandState(command, enabled, checked, text)) return true;
  std::optional<std::string> name = uisupport::CommandRegistry::Get().LookupCommandName(command);
  // A search limited to position 0 is a prefix test. These commands are answered as enabled here
  // because DoFrameworkCommand handles them at the end of the chain.
  if (name && name->rfind("Menus.", 0) == 0) {
    enabled = true;
    return true;
  }
  // Still returns false, as nobody answered; only `enabled` is changed. The limit starts at
  // INT_MAX, which leaves practically every command alone until AutoDisableUserCmds is called.
  if (command >= autoDisableFrom_) enabled = false;
  return false;
}

void AppBase::EndHoldCommand(uisupport::CommandID command) {
  // The focused panel and its frame know no end of a hold; the handler's
  // attachments do.
  GetCommandHandler()->DispatchEndHoldCommand(command);
}

bool AppBase::DoFrameworkCommand(uisupport::CommandID command) {
  std::optional<std::string> name = uisupport::CommandRegistry::Get().LookupCommandName(command);
  // Without a workspace there is no menu bar to open, so even a menu command goes unanswered.
  if (!name || name->rfind("Menus.", 0) != 0 || !workspace_) return false;
  auto* window = workspace_->GetMainTopLevelWindow();
  return window && uisupport::OpenMenuOfBar(window->GetMenuBar(), command);
}

}  // namespace zul::app
