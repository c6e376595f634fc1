/*
 * Tells a capture plug-in which device it serves, passing on the identity the manager holds.
 */
#include "capture/device/DeviceDirectShow.h"

#include <string>

#include "capture/device/DeviceManager.h"

namespace trovan::device {

DeviceDirectShow::DeviceDirectShow(DeviceManager* manager, std::uint32_t id, const PluginRecord& plugin)
    : DeviceHost(manager, id, plugin) {}

std::int32_t DeviceDirectShow::SendIdentity() {
  std::u16string identity;
  if (manager_ != nullptr) manager_->GetDeviceIdentity(id_, &identity);
  // Without a manager KindEnabled() is false, so the unfilled identity is never sent.
  if (plugin_.entry == nullptr || !KindEnabled()) return kErrFail;
  // The pointer is to a local string, gone once this returns.
  return Send(kCodeIdentity, reinterpret_cast<std::intptr_t>(&identity), 0) == 0 ? 0 : kErrFail;
}

}  // namespace trovan::device
