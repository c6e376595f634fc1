#pragma once

#include <cstdint>

namespace trovan::device {

// Told when capture devices appear, disappear or change state. Arrivals and
// state changes arrive on the UI thread through the manager's delayer;
// removals on the thread that rescans.
class DeviceListener {
 public:
  virtual ~DeviceListener() = default;
  virtual void DeviceArrived(std::uint32_t id) = 0;
  virtual void DeviceRemoved(std::uint32_t id) = 0;
  // Never called by the device manager.
  virtual void DeviceReserved(std::uint32_t /*value*/) {}
  virtual void DeviceStateChanged(std::uint32_t id, std::uint32_t state) = 0;
};

}  // namespace trovan::device
