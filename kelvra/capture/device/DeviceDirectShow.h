#pragma once

#include <cstdint>

#include "capture/device/DeviceHost.h"

namespace trovan::device {

// The device object the device manager makes for every capture plug-in.
class DeviceDirectShow : public DeviceHost {
 public:
  DeviceDirectShow(DeviceManager* manager, std::uint32_t id, const PluginRecord& plugin);

  // Tells the plug-in which of its devices this is (by identity).
  std::int32_t SendIdentity() override;

 protected:
  ~DeviceDirectShow() override = default;
};

}  // namespace trovan::device
