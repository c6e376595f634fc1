// Operating-system events of the main window, and the project that a command
// line names: the program's own or one handed over by a second instance.
#include <algorithm>
#include <cstring>

#include "Source/UI/App.h"
#include "yului/ui/UI_Node.h"

namespace kelvra::ui {

namespace {

// The project to open once the application is ready; the welcome step takes
// it. One per process, used on the UI thread.
std::u16string& PendingProjectPath() {
  static std::u16string path;
  return path;
}

// A command line that named no project, kept until the user is told.
std::u16string& RefusedCommandLine() {
  static std::u16string text;
  return text;
}

// The first argument of a command line: without its quotes when it begins
// with one (up to the closing quote, or the rest without one).
std::u16string FirstArgument(const std::u16string& text) {
  if (text.empty() || text.front() != u'"') return text;
  const std::size_t close = text.find(u'"', 1);
  return text.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
}

// The client function that was installed before OnOSEvent.
yului::ui::UI_Node::ClientOSEventFunc& PreviousOSEventFunction() {
  static yului::ui::UI_Node::ClientOSEventFunc previous;
  return previous;
}

// Device-change codes and the device type of a device interface.
constexpr std::uint64_t kDevNodesChanged = 7;
constexpr std::uint64_t kDeviceArrival = 0x8000;
constexpr std::uint64_t kDeviceRemoveComplete = 0x8004;
constexpr std::uint32_t kDeviceTypeInterface = 5;
// The tag of a command line handed over: the four bytes "POBS".
constexpr std::uint64_t kHandOverTag = 0x53424F50;

// The device type of a device-change event: the second 32-bit field of the
// broadcast header the event carries; 0 when it carries none.
std::uint32_t DeviceType(const yului::ui::OSEvent& event) {
  std::uint32_t type = 0;
  if (event.data != nullptr && event.dataSize >= 2 * sizeof(std::uint32_t))
    std::memcpy(&type, static_cast<const char*>(event.data) + sizeof(std::uint32_t), sizeof(type));
  return type;
}

}  // namespace

void App::SetPendingProjectPath(const std::u16string& text) {
  // The path runs to its closing quote: whatever follows it (a further
  // argument) is not part of it.
  if (text.find(u".kvproj") != std::u16string::npos)
    PendingProjectPath() = FirstArgument(text);
  else if (!text.empty())
    RefusedCommandLine() = FirstArgument(text);
}

std::u16string App::TakeRefusedCommandLine() {
  std::u16string text;
  text.swap(RefusedCommandLine());
  return text;
}

const std::u16string& App::GetPendingProjectPath() { return PendingProjectPath(); }

std::u16string App::TakePendingProjectPath() {
  std::u16string path;
  path.swap(PendingProjectPath());
  return path;
}

void App::InstallOSEventFunction(yului::ui::UI_Node* node) {
  PreviousOSEventFunction() = node->UI_GetClientOSEventFunc();
  node->UI_SetClientOSEventFunc(&App::OnOSEvent);
}

void App::OnOSEvent(const yului::ui::OSEvent& event) {
  if (const auto& previous = PreviousOSEventFunction()) previous(event);
  App* app = App::Get();
  if (app == nullptr) return;
  if (event.message == yului::ui::OSEvent::kDeviceChange) {
    const bool deviceInterface = (event.wParam == kDeviceArrival || event.wParam == kDeviceRemoveComplete) &&
                                 DeviceType(event) == kDeviceTypeInterface;
    if (event.wParam == kDevNodesChanged || deviceInterface) app->services_->RefreshCaptureDevice();
  } else if (event.message == yului::ui::OSEvent::kCopyData && event.wParam == kHandOverTag) {
    // At most the units the data holds, up to the first zero unit.
    const std::size_t units = event.data != nullptr ? event.dataSize / sizeof(char16_t) : 0;
    std::u16string text(units, u'\0');
    if (units != 0) std::memcpy(text.data(), event.data, units * sizeof(char16_t));
    text.resize(std::min(text.size(), text.find(u'\0')));
    SetPendingProjectPath(text);
  }
}

}  // namespace kelvra::ui
