/*
 * Builds the list of ASIO output choices from the driver names and holds the main window's handle.
 * Enumeration fills the list under a lock, and the getter hands out that same list, not a copy.
 */
#include "capture/audio/AsioDriverList.h"

#include <atomic>
#include <mutex>

#include "asio/Asio.h"
#include "yulcore/Utf16.h"

namespace trovan::asio {

namespace {

std::mutex listLock;
// Allocated once and never deleted, so references to the list stay valid even while static objects
// are destroyed.
std::vector<AudioOutputChoice>& Choices() {
  static auto* choices = new std::vector<AudioOutputChoice>;
  return *choices;
}
std::atomic<void*> mainWindow{nullptr};

}  // namespace

// Appends without clearing, so a second call would list each driver twice.
void EnumerateASIODrivers() {
  std::lock_guard<std::mutex> hold(listLock);
  if (asioDrivers == nullptr) asioDrivers = new AsioDrivers();
  constexpr std::int32_t kMaxDrivers = 8;
  char storage[kMaxDrivers][32] = {};
  char* names[kMaxDrivers];
  // getDriverNames wants an array of pointers; each one leads to its own 32-byte slot.
  for (std::int32_t i = 0; i < kMaxDrivers; ++i) names[i] = storage[i];
  const std::int32_t count =
      asioDrivers->asioGetNumDev() > 0 ? asioDrivers->getDriverNames(names, kMaxDrivers) : 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::u16string name = yulcore::ToUTF16(storage[i]);
    Choices().push_back({u"@asio:" + name, name});
  }
}

const std::vector<AudioOutputChoice>& GetASIODeviceList() {
  std::lock_guard<std::mutex> hold(listLock);
  return Choices();
}

void SetMainWindowHandle(void* window) { mainWindow = window; }

void* GetMainWindowHandle() { return mainWindow.load(); }

}  // namespace trovan::asio
