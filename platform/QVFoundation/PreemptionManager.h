#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace QV {

// An output device (a player) that gives way when another takes over.
class IPreemptableDevice : public KWB::KWBUnknown {
 public:
  // Another device becomes active; `newOwner` is that device.
  virtual void Deactivate(IPreemptableDevice* newOwner) = 0;
  virtual void Activate() = 0;
  // Whether this device takes the output over from others outright (a
  // device preempting players rather than another player).
  virtual bool IsPreemptingDevice() = 0;
};

// Which output device of the process is active. Activating one first
// deactivates the active one (told of its new owner), then activates the
// new one; both calls run outside the manager's lock.
class IPreemptionManager : public KWB::KWBUnknown {
 public:
  virtual void ActivateDevice(IPreemptableDevice* device) = 0;
  // Forgets the device when it is the active one (no call is made).
  virtual void DeactivateDevice(IPreemptableDevice* device) = 0;
  virtual KWB::InterfaceRef<IPreemptableDevice> GetActiveDevice() = 0;
  virtual bool IsActiveDevice(IPreemptableDevice* device) = 0;
  // Forgets the active device without telling it.
  virtual void Reset() = 0;
};

// The process's manager.
KWB::InterfaceRef<IPreemptionManager> CreatePreemptionManager();

}  // namespace QV
