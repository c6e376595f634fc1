/*
 * Derives a device's state from its adapter's losses and hands out the device with a reference the
 * caller must release.
 */
#include "d3d9/DeviceShared.h"

#include "d3d9/D3D9.h"
#include "d3d9/TestHooks.h"

namespace d3d9 {

HRESULT DeviceShared::State() const {
  if (testing::AdapterLost(adapter)) return D3DERR_DEVICELOST;
  // One reset catches up with several losses.
  if (testing::LossCount(adapter) > resetLosses.load()) return D3DERR_DEVICENOTRESET;
  return D3D_OK;
}

HRESULT DeviceShared::GetDevice(IDirect3DDevice9** out) const {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = device.load();
  if (*out == nullptr) return D3DERR_INVALIDCALL;
  (*out)->AddRef();
  return D3D_OK;
}

}  // namespace d3d9
