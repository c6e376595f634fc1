#include "Source/UI/AppEntry.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Source/UI/App.h"
#include "Source/UI/WinAppCmdAttachment.h"
#include "base/ResourceTable.h"
#include "framework/debug/Server.h"
#include "shell/SingleInstance.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "yului/ui/UI_NodeManager.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

YUL_TRACE_CATEGORY("app.debugvalues")

namespace kelvra::ui {

namespace {

// KELVRA_DEBUG_VALUES_PORT starts the debug value server, on 127.0.0.1
// only, for a tool that watches the running program (0: any free port); the
// port taken goes to the log (standard error and the log file). Without it
// nothing listens.
void StartDebugValuesIfAsked() {
  const char* asked = std::getenv("KELVRA_DEBUG_VALUES_PORT");
  if (asked == nullptr || *asked == '\0') return;
  char* end = nullptr;
  const unsigned long port = std::strtoul(asked, &end, 10);
  if (*end != '\0' || port > 65535) {
    YUL_LOG_WARNING("debug values: KELVRA_DEBUG_VALUES_PORT=%s is no port", asked);
    return;
  }
  const std::uint16_t listening = qd::debug::Server::Get().Start(static_cast<std::uint16_t>(port));
  if (listening == 0) {
    YUL_LOG_ERROR("debug values: cannot listen on 127.0.0.1:%lu", port);
    return;
  }
  YUL_LOG_NOTE("debug values: listening on 127.0.0.1:%u", static_cast<unsigned>(listening));
}

// The program's icon: the picture resource of the icon id the framework is
// given.
void SetProgramIcon(int iconResource) {
  const auto bytes = base::ResourceTable::Get().Find("png", base::ResourceTable::IdName(iconResource));
  QPixmap picture;
  if (!bytes.empty() && picture.loadFromData(bytes.data(), static_cast<unsigned>(bytes.size()), "PNG"))
    QApplication::setWindowIcon(QIcon(picture));
}

// A second instance's command line, on the UI thread: the main window comes
// to the front (restored when minimised), then the command line reaches the
// windows' client functions as the data of a copy-data event tagged "POBS",
// with its terminating zero, as a second instance sends it.
void ReceiveHandOver(const std::u16string& commandLine) {
  App* app = App::Get();
  if (app == nullptr || app->GetWorkspace() == nullptr) return;
  if (auto* window = app->GetWorkspace()->GetMainTopLevelWindow()) window->Raise();
  yului::ui::OSEvent event;
  event.message = yului::ui::OSEvent::kCopyData;
  event.wParam = shell::SingleInstance::kMagic;
  event.data = commandLine.c_str();
  event.dataSize = (commandLine.size() + 1) * sizeof(char16_t);
  yului::ui::UI_NodeManager::Get().BroadcastOSEvent(event);
}

}  // namespace

void SendCommandLineToRunningInstance(const std::u16string& commandLine) {
  // The running instance may be starting or ending and not listen: then
  // nothing is handed over.
  shell::SendCommandLineToRunningInstance(commandLine);
}

std::u16string CommandLineFromArguments(int argc, const char* const* argv) {
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::error_code error;
    if (!path.empty() && path[0] != '/') {
      const std::filesystem::path absolute = std::filesystem::absolute(path, error);
      if (!error) path = absolute.lexically_normal().string();
    }
    std::u16string argument = yulcore::ToUTF16(path);
    if (!line.empty()) line += u' ';
    if (argument.find(u' ') != std::u16string::npos)
      line += u'"' + argument + u'"';
    else
      line += argument;
  }
  return line;
}

int WinMain(const std::u16string& commandLine) {
  // The lock is held from here to the end of the run; when it cannot be had
  // at all the program runs as if it were the first.
  shell::InstanceLock lock;
  if (lock.Acquire() == shell::InstanceLock::Result::kHeldByAnother) {
    if (!commandLine.empty()) SendCommandLineToRunningInstance(commandLine);
    return 0;
  }
  StartDebugValuesIfAsked();
  const zul::app::AppInitArgs args;  // window class "Kelvra", menu 109, icon 107
  WinAppCmdAttachment attachment;
  {
    App app;
    app.Initialize(args);
    app.AddAttachment(&attachment);
    SetProgramIcon(args.iconResource);
    if (!commandLine.empty()) App::SetPendingProjectPath(commandLine);
    // Second instances hand over while the main window exists.
    shell::InstanceServer handOver;
    handOver.Start(&ReceiveHandOver);
    app.RunEventLoop();
    handOver.Stop();
    app.Terminate();
    app.RemoveAttachment(&attachment);
  }
  return 0;
}

}  // namespace kelvra::ui
