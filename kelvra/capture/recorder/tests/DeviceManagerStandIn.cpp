// Temporary: the device manager's operations until its source lands. Weak, so
// the real ones win as soon as they exist.
#include "capture/device/DeviceManager.h"

namespace trovan::device {
__attribute__((weak)) std::int32_t DeviceManager::GetDeviceName(std::uint32_t, std::u16string*) { return -1; }
__attribute__((weak)) std::int32_t DeviceManager::GetDeviceKind(std::uint32_t) { return -1; }
__attribute__((weak)) std::int32_t DeviceManager::GetStreamKind(std::uint32_t) { return -1; }
__attribute__((weak)) std::int32_t DeviceManager::AttachDeviceUser(std::uint32_t, DeviceUser*) { return -1; }
__attribute__((weak)) std::int32_t DeviceManager::DetachDeviceUser(std::uint32_t) { return -1; }
__attribute__((weak)) std::vector<DeviceRecord> DeviceManager::GetDevices() { return {}; }
}  // namespace trovan::device
