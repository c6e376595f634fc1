#pragma once

#include <cstdint>

#include "capture/device/CapturePluginProtocol.h"
#include "capture/device/DeviceManager.h"

namespace trovan::device {

// The device manager of this platform: it makes DeviceDirectShow objects and
// gives the plug-ins the table of host calls they fill frames through.
class DeviceManagerWin32 : public DeviceManager {
 public:
  DeviceManagerWin32();

  const HostCallTable& GetHostCallTable() const { return *hostTable_; }

 protected:
  ~DeviceManagerWin32() override;

  // On failure the device object is released again and `*device` is null.
  std::int32_t CreateDevice(std::uint32_t id, const PluginRecord& plugin, Device** device) override;

  HostCallTable* hostTable_ = nullptr;
};

}  // namespace trovan::device
