// Kelvra: the program's entry. With a display the application starts with
// its main window; without one the program says so and starts what needs no
// window: the framework, the capture plug-ins and the cameras they find.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Source/UI/AppEntry.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/device/DeviceManager.h"
#include "capture/device/DeviceManagerWin32.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/os/ProcessorFeatures.h"
#include "framework/property/Atom.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Framework.h"
#include "framework/property/Registrars.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "simd/Primitives.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("app")

namespace {

// Whether windows can be shown: an X11 or Wayland display, or a Qt platform
// chosen explicitly (as the offscreen one).
bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Loads the capture plug-ins from the plug-in folder and lists their devices.
void ListCameras() {
  trovan::device::SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
  qd::ctrl::CallBackDelayer delayer;
  auto* pool = new qd::ctrl::BufferManager();
  auto* manager = new trovan::device::DeviceManagerWin32();
  manager->SetDelayer(&delayer, pool);
  for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);
  manager->Init();
  const auto plugins = manager->GetPluginNames();
  std::printf("Capture plug-ins loaded: %zu\n", plugins.size());
  for (const auto& name : plugins) std::printf("  %s\n", yulcore::ToUTF8(name).c_str());
  const auto devices = manager->GetDevices();
  std::printf("Cameras found: %zu\n", devices.size());
  static const char* const kKinds[] = {"", "raw", "DV", "DV", "DV", "HDV"};
  for (const auto& d : devices)
    std::printf("  #%u %s (%s)\n", d.id, yulcore::ToUTF8(d.name).c_str(), d.kind <= 5 ? kKinds[d.kind] : "?");
  delayer.DiscardPending();
  manager->Release();
  pool->Release();
}

// The start without windows: framework, the signal primitives for this
// processor, the class factories, and the cameras.
int RunWithoutDisplay() {
  const char* argv[] = {""};
  QDInitialize(0, argv);
  simd::InitDispatch();
  qd::property::RegisterFrameworkClasses();
  qd::imageio::RegisterImageIOClasses();
  std::printf("Kelvra (development build)\n");
  std::printf("Processor: MMX %d, SSE %d, SSE2 %d, SSE3 %d\n", qd::CpuFeatures::mmx, qd::CpuFeatures::sse,
              qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  std::printf("%u framework and image I/O classes are registered; signal primitives at processor level %d.\n",
              QDClassFactoryCount(), static_cast<int>(simd::InstalledLevel()));
  ListCameras();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::printf(
        "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): Kelvra starts without its windows.\n");
    return RunWithoutDisplay();
  }
  QApplication application(argc, argv);
  // The first line of the log says which run the lines after it belong to.
  YUL_LOG_NOTE("Kelvra 5.0 starts (process %d)", static_cast<int>(::getpid()));
  // Qt has taken its own options out of the arguments by now.
  const QStringList arguments = QApplication::arguments();
  std::vector<std::string> utf8;
  std::vector<const char*> pointers;
  for (const QString& a : arguments) utf8.push_back(a.toStdString());
  for (const std::string& a : utf8) pointers.push_back(a.c_str());
  return kelvra::ui::WinMain(
      kelvra::ui::CommandLineFromArguments(static_cast<int>(pointers.size()), pointers.data()));
}
