#pragma once

#include "d3d9/ComObject.h"
#include "d3d9/D3D9.h"

namespace d3d9 {

// The adapters are the monitors (base::QueryMonitors), read at every call so
// that they follow a change of the display.
class CpuDirect3D9 final : public ComObject<IDirect3D9> {
 public:
  UINT GetAdapterCount() override;
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HMONITOR GetAdapterMonitor(UINT adapter) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

  // The monitor's height in pixels (the raster position's frame), 0 when the
  // adapter does not exist.
  UINT AdapterHeight(UINT adapter);
};

}  // namespace d3d9
