/*
 * Builds the demo's menus, answers their commands and state queries, and receives the command
 * lines of later instances. InitApplication runs the base's start-up first, because the menu bar
 * and the hand-over function need the main window that it creates. After that bar_ links the
 * methods: the recent files and workspace submenus are looked up in it until TerminateApplication
 * clears it. The numbers given to menu items must agree with the ranges that OnCommand and
 * UpdateCommandState test.
 */
#include "DemoApp.h"

#include <QMenuBar>

#include "DemoPanel.h"
#include "DemoWorkspaceProvider.h"
#include "shell/SingleInstance.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/PlatformMenuHelperBase.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/uisupport/SyntheticCmdMgr.h"

namespace zuldemo {

using namespace zul::uisupport;
using yulcore::config::Localize;

namespace {

// Ten slots, 35103 to 35112, which equals the default maximum of DocumentApplication. Raising that
// maximum alone would not bring more files into the menu.
constexpr CommandID kRecentLast = DemoApp::kRecentFirst + 9;
constexpr CommandID kNewWorkspace = 35510, kDeleteWorkspace = 35512, kRevertWorkspace = 35513;

// Accepts both kinds of slash: "/demo/a.kvproj" gives "a.kvproj". A path without a slash is
// returned whole, and one that ends in a slash gives an empty title.
std::u16string FileTitle(const std::u16string& path) {
  std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DemoApp::DemoApp() {
  // Comes ahead of InitCommandAttachments, whose menu helper reserves its command numbers from
  // this manager.
  SyntheticCmdMgr::InitSyntheticCmdMgr(40000);
  // Commands from this number on show disabled when nobody answers their state query; lower ones
  // keep the state they had.
  AutoDisableUserCmds(35000);
}

DemoApp::~DemoApp() = default;

void DemoApp::LoadKeyCommands() {
  std::vector<std::uint8_t> bytes;
  if (GetAppResourceManager()->LoadResource("DemoCommandRegistry", "xml", bytes))
    CommandRegistry::Get().LoadFromBuffer(bytes, false);
}

bool DemoApp::InitApplication(const zul::app::AppInitArgs& args) {
  bool ok = DocumentApplication::InitApplication(args);
  BuildMenus();
  // LoadKeyCommands runs before InitApplication, so the command registry is loaded by the time the
  // key map is read.
  std::vector<std::uint8_t> keys;
  if (GetAppResourceManager()->LoadResource("DemoKeyMap", "xml", keys))
    KeyCommandManager::Get().LoadKeyMappingsFromBuffer(keys);
  // A second instance's command line arrives as message 74 at the main window.
  if (auto* window = GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr) {
    // The function set earlier is kept and called first, so events it handles still reach it.
    auto previous = window->UI_GetClientOSEventFunc();
    window->UI_SetClientOSEventFunc([this, previous](const yului::ui::OSEvent& event) {
      if (previous) previous(event);
      if (event.message != yului::ui::OSEvent::kCopyData || event.wParam != shell::SingleInstance::kMagic)
        return;
      const auto* units = static_cast<const char16_t*>(event.data);
      std::u16string text;
      // dataSize counts bytes, so half of it is the number of UTF-16 units: 10 bytes hold at most
      // 5. The text ends at the first zero unit or at that limit, so the sender's terminator is
      // not relied on.
      for (std::size_t i = 0; i < event.dataSize / 2 && units[i] != 0; ++i) text += units[i];
      if (handOver_) handOver_(text);
    });
  }
  // The base's result is returned only now, so the menus and key map are set up even when it is
  // false.
  return ok;
}

void DemoApp::BuildMenus() {
  bar_ = CreatePlatformMenu(false);
  // File must stay the first submenu of the bar, as RefreshRecentMenu looks for it at position 0.
  MenuHandle file = AppendSubMenu(bar_, Localize("$$$/Demo/Menu/File=&File"), 35100);
  AppendItem(file, Localize("$$$/Demo/Menu/New=&New"), kNew);
  MenuHandle recent = AppendSubMenu(file, Localize("$$$/Demo/Menu/Recent=Open &Recent"), kRecentMenu);
  // The placeholder uses the first slot's number. If it is chosen while the list is empty,
  // OnCommand finds index 0 out of range and does nothing.
  AppendItem(recent, Localize("$$$/Demo/Menu/NoRecent=<No Recent Files>"), kRecentFirst);
  AppendSeparator(file);
  AppendItem(file, Localize("$$$/Demo/Menu/Exit=E&xit"), kExit);
  MenuHandle edit = InsertSubMenu(bar_, 5, Localize("$$$/Demo/Menu/Edit=&Edit"), 35200);
  AppendItem(edit, Localize("$$$/Demo/Menu/Undo=&Undo"), kUndo);
  AppendSeparator(edit);
  AppendItem(edit, Localize("$$$/Demo/Menu/Count=&Count"), kCount);
  MenuHandle window = AppendSubMenu(bar_, Localize("$$$/Demo/Menu/Window=&Window"), 35500);
  MenuHandle workspaces = AppendSubMenu(window, Localize("$$$/Demo/Menu/Workspace=&Workspace"), 0);
  AppendItem(workspaces, Localize("$$$/Demo/Menu/NewWorkspace=&New Workspace..."), kNewWorkspace);
  AppendItem(workspaces, Localize("$$$/Demo/Menu/DeleteWorkspace=&Delete Workspace..."), kDeleteWorkspace);
  AppendItem(workspaces, Localize("$$$/Demo/Menu/RevertWorkspace=&Revert Workspace"), kRevertWorkspace);
  if (auto* w = GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr)
    w->SetMenuBar(static_cast<QMenuBar*>(bar_));
}

void DemoApp::InitCommandAttachments() {
  // The Workspace submenu was added with command 0, so it is located through its Revert item
  // instead.
  QMenu* submenu = zul::workspaceutils::GetWorkspaceSubMenu(bar_, kRevertWorkspace);
  auto* helper = new yulworkspace::workspace::PlatformMenuHelperBase(
      submenu, [](std::uint32_t count) { return SyntheticCmdMgr::Get().ReserveCmdRange(count); },
      [this](std::int32_t command) { ExecuteCommand(command); });
  // The old attachment must leave the command chain before the assignment below destroys it, or
  // the chain would keep a dangling pointer.
  if (workspaces_) RemoveAttachment(workspaces_.get());
  workspaces_ = std::make_unique<zul::workspaceutils::WorkspacesCmdAttachment>(
      GetWorkspace(), GetWorkspaceManager(), helper, kNewWorkspace, kRevertWorkspace, kDeleteWorkspace);
  AddAttachment(workspaces_.get());
}

void DemoApp::TerminateApplication() {
  if (workspaces_) {
    RemoveAttachment(workspaces_.get());
    workspaces_.reset();
  }
  DocumentApplication::TerminateApplication();
  // The bar is only forgotten here, not deleted; BuildMenus handed it to the main window.
  bar_ = nullptr;
}

yulworkspace::workspace::BuiltInWorkspaceProviderBase* DemoApp::CreateWorkspaceProvider() {
  return new DemoWorkspaceProvider;
}

void DemoApp::RegisterTabCreators(yulworkspace::workspace::Workspace* workspace) {
  for (const char* type : {"Demo_Monitor", "Demo_Notes", "Demo_Log"})
    workspace->RegisterTabCreator(new DemoPanelCreator(std::string(type)));
}

bool DemoApp::OnCommand(CommandID command) {
  if (command == kExit) {
    EndEventLoop();
    return true;
  }
  if (command == kNew) {
    // Creates no document, only a made-up path numbered one above the list's size: with two files
    // listed it adds "/demo/Untitled 3.kvproj".
    AddRecentFile(u"/demo/Untitled " + yulcore::ToUTF16(std::to_string(RecentFilesSize() + 1)) + u".kvproj");
    return true;
  }
  if (command >= kRecentFirst && command <= kRecentLast) {
    std::size_t index = static_cast<std::size_t>(command - kRecentFirst);
    // A slot beyond the list still counts as handled, so the command goes no further along the
    // chain.
    if (index >= RecentFilesSize()) return true;
    // A copy, because AddRecentFile takes a reference and reorders the very list this element
    // lives in. Command 35104, for example, is index 1, and that path then moves to the front.
    std::u16string path = *(RecentFilesBegin() + static_cast<std::ptrdiff_t>(index));
    AddRecentFile(path);
    return true;
  }
  return false;
}

bool DemoApp::UpdateCommandState(CommandID command, bool& enabled, bool&, std::u16string&) {
  if (command == kExit || command == kNew) {
    enabled = true;
    return true;
  }
  if (command == kRecentMenu || (command >= kRecentFirst && command <= kRecentLast)) {
    // The state query is also what rebuilds the submenu, so its items follow the list without
    // AddRecentFile knowing about menus.
    RefreshRecentMenu(enabled);
    return true;
  }
  return false;
}

void DemoApp::RefreshRecentMenu(bool& enabled) {
  enabled = RecentFilesSize() > 0;
  MenuHandle file = GetSubMenu(bar_, 0);
  int at = GetItemPosition(file, kRecentMenu);
  MenuHandle recent = at >= 0 ? GetSubMenu(file, static_cast<std::uint32_t>(at)) : nullptr;
  // An empty list leaves the items alone, so the placeholder stays until there is a first file.
  if (!recent || !enabled) return;
  RemoveAllItems(recent);
  // Numbers follow the list order, newest first, so that OnCommand gets the index back by
  // subtracting kRecentFirst.
  CommandID id = kRecentFirst;
  for (auto it = RecentFilesBegin(); it != RecentFilesEnd() && id <= kRecentLast; ++it, ++id)
    AppendItem(recent, FileTitle(*it), id);
}

void DemoApp::OnEndHoldCommand(CommandID command) { endedHolds_.push_back(command); }

bool DemoApp::CanQuit() {
  if (!confirmQuit_) return true;
  auto* workspace = GetWorkspace();
  std::uint32_t answer = yului::dialogs::messagebox::Messagebox(
      workspace ? workspace->GetDrawSupplier() : nullptr, Localize("$$$/Demo/Quit/Title=Quit"),
      Localize("$$$/Demo/Quit/Text=Quit the demo?"),
      yului::dialogs::button::kOK | yului::dialogs::button::kCancel, yului::dialogs::button::kOK,
      yului::dialogs::icon::kCaution, workspace ? workspace->GetMainTopLevelWindow() : nullptr);
  // Any answer other than OK is a refusal, and the event loop goes on.
  return answer == yului::dialogs::button::kOK;
}

void DemoApp::OnIdle() { ++idleCount_; }

}  // namespace zuldemo
