#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zul/app/DocumentApplication.h"
#include "zul/uisupport/CommandHandler.h"
#include "zul/uisupport/Menus.h"
#include "zul/workspaceutils/WorkspacesCmdAttachment.h"

namespace zuldemo {

// A small application on the framework: two frames with three panels, File,
// Edit and Window menus, commands and a key map from its resources (Ctrl+Q
// quits), recent files, and a box that asks before it quits. The tests drive
// it in process; the program zul_demo runs it.
class DemoApp : public zul::app::DocumentApplication, public zul::uisupport::CommandHandler {
 public:
  static constexpr zul::uisupport::CommandID kNew = 35101;
  static constexpr zul::uisupport::CommandID kRecentFirst = 35103;
  static constexpr zul::uisupport::CommandID kExit = 35117;
  static constexpr zul::uisupport::CommandID kRecentMenu = 35151;
  static constexpr zul::uisupport::CommandID kUndo = 35208;
  static constexpr zul::uisupport::CommandID kCount = 35220;

  DemoApp();
  ~DemoApp() override;

  std::u16string GetAppName() override { return u"ZulDemo"; }
  std::u16string GetAppVersion() override { return u"1.0"; }
  std::u16string GetCompanyName() override { return u"Vostrel"; }

  // Whether quitting asks first (it does by default).
  void SetConfirmQuit(bool confirm) { confirmQuit_ = confirm; }
  // Called with every command line a second instance hands over.
  void SetHandOverFunction(std::function<void(const std::u16string&)> f) { handOver_ = std::move(f); }
  std::uint64_t GetIdleCount() const { return idleCount_; }
  const std::vector<zul::uisupport::CommandID>& GetEndedHolds() const { return endedHolds_; }
  zul::uisupport::MenuHandle GetMenuBar() const { return bar_; }

  bool OnCommand(zul::uisupport::CommandID command) override;
  bool UpdateCommandState(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                          std::u16string& text) override;
  void OnEndHoldCommand(zul::uisupport::CommandID command) override;

 protected:
  void LoadKeyCommands() override;
  bool InitApplication(const zul::app::AppInitArgs& args) override;
  yulworkspace::workspace::BuiltInWorkspaceProviderBase* CreateWorkspaceProvider() override;
  void RegisterTabCreators(yulworkspace::workspace::Workspace* workspace) override;
  void InitCommandAttachments() override;
  void TerminateApplication() override;
  bool CanQuit() override;
  void OnIdle() override;

 private:
  void BuildMenus();
  void RefreshRecentMenu(bool& enabled);

  zul::uisupport::MenuHandle bar_ = nullptr;
  std::unique_ptr<zul::workspaceutils::WorkspacesCmdAttachment> workspaces_;
  bool confirmQuit_ = true;
  std::function<void(const std::u16string&)> handOver_;
  std::uint64_t idleCount_ = 0;
  std::vector<zul::uisupport::CommandID> endedHolds_;
};

}  // namespace zuldemo
