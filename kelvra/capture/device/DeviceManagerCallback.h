#pragma once

#include <cstdint>

namespace trovan::device {

// What the callback table handed to every plug-in reaches: three calls of one
// argument, which the device manager leaves without effect.
class DeviceManagerCallback {
 public:
  virtual ~DeviceManagerCallback() = default;
  virtual void Callback1(std::uintptr_t value) = 0;
  virtual void Callback2(std::uintptr_t value) = 0;
  virtual void Callback3(std::uintptr_t value) = 0;
};

}  // namespace trovan::device
