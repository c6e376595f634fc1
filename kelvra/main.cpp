// Kelvra: until the application shell exists, the program starts the framework,
// loads the capture plug-ins and lists the cameras they find.
#include <cstdio>
#include <string>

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
#include "yulcore/Utf16.h"

namespace {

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

}  // namespace

int main() {
  // Start-up order of the application: framework, the signal primitives for
  // this processor, then the framework's class factories and those of the
  // image I/O manager and its codecs.
  const char* argv[] = {""};
  QDInitialize(0, argv);
  simd::InitDispatch();
  qd::property::RegisterFrameworkClasses();
  qd::imageio::RegisterImageIOClasses();

  std::printf("Kelvra (development build)\n");
  std::printf("Processor: MMX %d, SSE %d, SSE2 %d, SSE3 %d\n", qd::CpuFeatures::mmx, qd::CpuFeatures::sse,
              qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  std::printf("Framework started: atoms (\"%s\" is type %d), counted objects, locks, events, semaphores,\n",
              QDAtomName(16), QDFindAtom("int32"));
  std::printf(
      "threads, the clock and timer thread and the text formatter work; %u framework and image I/O classes\n",
      QDClassFactoryCount());
  std::printf("are registered so far.\n");
  std::printf("Signal primitives installed at processor level %d.\n",
              static_cast<int>(simd::InstalledLevel()));
  ListCameras();
  std::printf("Recording from a camera works through the recorder; the field monitor, the windows\n");
  std::printf("and the shot list are not built yet.\n");
  return 0;
}
