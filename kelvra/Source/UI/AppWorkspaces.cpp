// Workspaces and panel kinds, the splash and About boxes, and the welcome
// step that runs once the application is up.
#include <QMenu>
#include <filesystem>

#include "Source/UI/App.h"
#include "Source/UI/AppSplashDialog.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/PanelTabCreator.h"
#include "Source/UI/PlaceholderPanel.h"
#include "Source/UI/WelcomeScreen.h"
#include "Source/UI/WorkspaceProvider.h"
#include "model/Localize.h"
#include "vhclient/HelpClient.h"
#include "yulcore/Utf16.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/PlatformMenuHelperBase.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceUtils.h"
#include "zul/uisupport/SyntheticCmdMgr.h"
#include "zul/utility/Resources.h"
#include "zul/workspaceutils/WorkspacesCmdAttachment.h"

namespace kelvra::ui {

namespace {

using yulworkspace::workspace::WorkspaceUtils;
constexpr zul::uisupport::CommandID kNewWorkspace = command::kWorkspaceNew,
                                    kDeleteWorkspace = command::kWorkspaceDelete,
                                    kRevertWorkspace = command::kWorkspaceRevert;
constexpr std::size_t kPathUnits = 1023;

bool FileExists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(yulcore::ToUTF8(path), ec);
}

// New Workspace is the workspace library's to carry out; the application
// only counts it first.
class NewWorkspaceUsage : public zul::uisupport::CommandAttachment {
 public:
  explicit NewWorkspaceUsage(App& app) : app_(app) {}
  bool DoCommand(zul::uisupport::CommandID command) override {
    if (command == kNewWorkspace) app_.LogUsageEvent("Application", "Workspaces", "New Workspace", 0, 0);
    return false;
  }

 private:
  App& app_;
};

// Both attachments the application keeps for the Workspace submenu.
class WorkspaceAttachments : public zul::uisupport::CommandAttachment {
 public:
  WorkspaceAttachments(App& app, std::unique_ptr<zul::workspaceutils::WorkspacesCmdAttachment> workspaces)
      : usage_(app), workspaces_(std::move(workspaces)) {}
  bool DoCommand(zul::uisupport::CommandID command) override {
    return usage_.DoCommand(command) || workspaces_->DoCommand(command);
  }
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override {
    return workspaces_->DoCommandEnablement(command, enabled, checked, text);
  }

 private:
  NewWorkspaceUsage usage_;
  std::unique_ptr<zul::workspaceutils::WorkspacesCmdAttachment> workspaces_;
};

}  // namespace

yulworkspace::workspace::BuiltInWorkspaceProviderBase* App::CreateWorkspaceProvider() {
  return new WorkspaceProvider;
}

yulworkspace::workspace::ManagerBase* App::CreateWorkspaceManager() {
  return DocumentApplication::CreateWorkspaceManager();
}

void App::RegisterTabCreators(yulworkspace::workspace::Workspace* workspace) {
  for (const PanelKind& kind : PanelKinds()) {
    PanelTabCreator::Factory factory = kind.factory;
    if (!factory) {
      std::string type = kind.tabType;
      std::u16string name = Localize(kind.nameKey);
      factory = [type, name](yulworkspace::workspace::Workspace* w, yulworkspace::workspace::Frame* f) {
        return new PlaceholderPanel(w, f, type, name);
      };
    }
    workspace->RegisterTabCreator(new PanelTabCreator(kind.tabType, std::move(factory)));
  }
}

void App::InitMainWindowAndWorkspace() {
  yulworkspace::workspace::Workspace* workspace = GetWorkspace();
  if (workspace != nullptr && workspace->GetMainTopLevelWindow() != nullptr) {
    workspace->GetMainTopLevelWindow()->SetGlobalRect(yulworkspace::workspace::Workspace::GetMonitorRect(0));
    // Closing the main window quits through the quit guard; while the
    // welcome screen is up, as its Exit does.
    workspace->GetMainTopLevelWindow()->SetCloseRequestHandler([this] {
      if (!EndWelcomeScreen(kWelcomeExit)) EndEventLoop();
    });
  }
  yulworkspace::workspace::ManagerBase* manager = GetWorkspaceManager();
  if (manager == nullptr) return;
  manager->ApplyDefaultMainWindowSize();
  std::u16string name = GetDodPrivateSettings().GetString(u"sLastSetWorkspace").value_or(u"");
  if (!name.empty() && !manager->HasNamedWorkspace(name)) name.clear();
  if (name.empty()) name = WorkspaceProvider::ProductionName();
  if (manager->HasNamedWorkspace(name)) manager->SetCurrentWorkspace(name);
}

void App::InitCommandAttachments() {
  QMenu* submenu = zul::workspaceutils::GetWorkspaceSubMenu(GetMainMenu(), kRevertWorkspace);
  auto* helper = new yulworkspace::workspace::PlatformMenuHelperBase(
      submenu,
      [](std::uint32_t count) { return zul::uisupport::SyntheticCmdMgr::Get().ReserveCmdRange(count); },
      [this](std::int32_t command) { ExecuteCommand(command); });
  if (workspacesAttachment_) RemoveAttachment(workspacesAttachment_.get());
  workspacesAttachment_ = std::make_unique<WorkspaceAttachments>(
      *this,
      std::make_unique<zul::workspaceutils::WorkspacesCmdAttachment>(
          GetWorkspace(), GetWorkspaceManager(), helper, kNewWorkspace, kRevertWorkspace, kDeleteWorkspace));
  AddAttachment(workspacesAttachment_.get());
}

boost::intrusive_ptr<yului::ui::OS_Dialog> App::CreateSplashDialog() {
  yului::ui::UI_Node* parent = GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  return boost::intrusive_ptr<yului::ui::OS_Dialog>(new AppSplashDialog(parent));
}

void App::ShowAboutDialog() {
  ShowAboutBox(GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr);
}

void App::NewWaveformMonitorPanel() {
  WorkspaceUtils::CreateOrReanimateTab(GetWorkspace(), "Kelvra_WaveformMonitor");
  LogUsageEvent("Analyzer", "Waveform Monitor", "New Waveform Monitor", 0, 0);
}

void App::NewHistogramPanel() {
  WorkspaceUtils::CreateOrReanimateTab(GetWorkspace(), "Kelvra_Histogram");
  LogUsageEvent("Analyzer", "Histogram", "New Histogram", 0, 0);
}

void App::ToggleTabPanel(yulworkspace::workspace::TabPanel* panel) {
  WorkspaceUtils::ToggleTabState(GetWorkspace(), panel, true);
}

void App::ShowWhatsNew() { DisplayVostrelHelpClientPage("ID_HELP_WHATSNEW"); }

int App::RunWelcomeDialog(yului::ui::UI_Node* parent,
                          const std::vector<std::pair<std::u16string, std::u16string>>& recent,
                          std::u16string& selectedPath) {
  return RunWelcomeScreen(parent, recent, selectedPath, [this] { ShowWhatsNew(); });
}

void App::PruneRecentProjects() {
  std::vector<std::u16string> all, existing;
  std::size_t count = RecentFilesSize();
  for (auto it = RecentFilesBegin(); it != RecentFilesEnd() && all.size() < count; ++it) {
    all.push_back(*it);
    if (FileExists(*it)) existing.push_back(*it);
  }
  // Each change of the list is saved with the private settings: a list
  // with nothing missing stays as it is.
  if (existing.size() == all.size()) return;
  for (const std::u16string& path : all) RecentFilesRemove(path);
  // Each one added goes first: from the last to the first keeps the order.
  for (auto it = existing.rbegin(); it != existing.rend(); ++it) AddRecentFile(*it);
}

void App::RunWelcome() {
  yulworkspace::workspace::TopLevelWindow* window =
      GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  if (welcomeStage_ > 0 && welcomeStage_ < 2) ++welcomeStage_;
  // A command line (this program's or another instance's) that named no
  // project is not passed over in silence.
  if (welcomeStage_ >= 2 && window != nullptr) {
    const std::u16string refused = TakeRefusedCommandLine();
    if (!refused.empty()) RefuseNotAProject(refused);
  }
  if (welcomeStage_ == 2) {
    welcomeStage_ = 3;
    if (window != nullptr) window->UI_SetDisabled(false);
    yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
    std::u16string pending = TakePendingProjectPath();
    if (AutoLoadLastProject != 0u && pending.empty() && RecentFilesSize() > 0 &&
        FileExists(*RecentFilesBegin()))
      pending = RecentFilesBegin()->substr(0, kPathUnits);
    bool ok = true;
    if (!pending.empty()) {
      ok = services_->OpenProject(pending);
      resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
    } else {
      resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
      std::vector<std::u16string> paths(RecentFilesBegin(), RecentFilesEnd());
      std::vector<WelcomeEntry> entries = WelcomeEntries(paths, RecentFilesSize());
      std::u16string selected;
      switch (RunWelcomeDialog(window, entries, selected)) {
        case kWelcomeNewProject:
          ok = services_->NewProjectWithDialog();
          break;
        case kWelcomeOpenProject:
          ok = services_->OpenProjectWithDialog();
          break;
        case kWelcomeRecentProject:
          ok = IsWelcomePlaceholder(entries) ? services_->NewProjectWithDialog()
                                             : services_->OpenProject(selected.substr(0, kPathUnits));
          break;
        case kWelcomeExit:
          EndEventLoop();
          break;
        default:
          // The screen's own close: no choice, so nothing runs and the main
          // window is left without a project (File opens or makes one).
          break;
      }
    }
    // A project that did not open (from the command line, another
    // instance, the last project or the screen) brings the screen back at
    // the next call, so the user is never left with neither.
    if (!ok) welcomeStage_ = 0;
    ++welcomeStage_;
    if (welcomeStage_ > 2) {
      services_->RefreshCaptureDevice();
      services_->SelectLastPresentDevice();
    }
  } else if (IsProjectOpen() && !GetPendingProjectPath().empty() && recording == 0u) {
    // A project handed over by a second instance, once no recording runs.
    // When it fails and leaves no project open, the welcome screen comes
    // back at the next call.
    if (!services_->OpenProject(TakePendingProjectPath()) && !IsProjectOpen()) welcomeStage_ = 1;
  }
  idle_.OnIdle();
}

}  // namespace kelvra::ui
