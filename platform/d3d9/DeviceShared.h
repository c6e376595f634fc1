#pragma once

#include <atomic>
#include <memory>

#include "d3d9/D3D9Types.h"

namespace d3d9 {

class IDirect3DDevice9;

// What a device's resources know of it. Resources do not keep the device
// alive; they keep this record, which outlives it.
struct DeviceShared {
  UINT adapter = 0;
  HWND focusWindow = nullptr;
  std::atomic<IDirect3DDevice9*> device{nullptr};  // null once the device is gone
  // Resources of the default pool still alive (a reset needs none).
  std::atomic<int> defaultPoolLive{0};
  // The adapter losses this device has been reset after.
  std::atomic<unsigned> resetLosses{0};

  // D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET.
  HRESULT State() const;
  HRESULT GetDevice(IDirect3DDevice9** out) const;
};

// Counts a default-pool resource from construction to destruction.
class DefaultPoolCount {
 public:
  DefaultPoolCount(std::shared_ptr<DeviceShared> owner, bool counted)
      : owner_(std::move(owner)), counted_(counted) {
    if (counted_) ++owner_->defaultPoolLive;
  }
  ~DefaultPoolCount() {
    if (counted_) --owner_->defaultPoolLive;
  }
  DefaultPoolCount(const DefaultPoolCount&) = delete;
  DefaultPoolCount& operator=(const DefaultPoolCount&) = delete;
  const std::shared_ptr<DeviceShared>& Owner() const { return owner_; }

 private:
  std::shared_ptr<DeviceShared> owner_;
  bool counted_;
};

}  // namespace d3d9
