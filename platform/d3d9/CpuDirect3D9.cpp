/*
 * Implements the adapter queries and device creation on top of the monitor list. An adapter number
 * is an index into that list, which is fetched again for each query, so a number can stop being
 * valid between two calls. CreateDevice refuses what cannot be drawn, completes the presentation
 * parameters and then builds a CpuDevice from them. Test hooks can make several of these calls
 * fail or change what they report.
 */
#include "d3d9/CpuDirect3D9.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/MonitorList.h"
#include "d3d9/CpuDevice.h"
#include "d3d9/CpuSwapChain.h"
#include "d3d9/PixelBlock.h"
#include "d3d9/TestHooks.h"

namespace d3d9 {
namespace {

// Leaves `out` untouched when it returns false, so callers must check the result before reading
// the monitor.
bool AdapterRect(UINT adapter, base::MonitorInfo* out) {
  const auto monitors = base::QueryMonitors();
  if (adapter >= monitors.size()) return false;
  *out = monitors[adapter];
  return true;
}

}  // namespace

// The caller owns the one reference of the new object and has to release it.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION || testing::GetHooks().failCreate) return nullptr;
  return new CpuDirect3D9();
}

UINT CpuDirect3D9::GetAdapterCount() { return static_cast<UINT>(base::QueryMonitors().size()); }

UINT CpuDirect3D9::AdapterHeight(UINT adapter) {
  base::MonitorInfo m;
  return AdapterRect(adapter, &m) ? static_cast<UINT>(m.bottom - m.top) : 0;
}

HRESULT CpuDirect3D9::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  base::MonitorInfo m;
  if (identifier == nullptr || !AdapterRect(adapter, &m) || testing::GetHooks().identifierFails)
    return D3DERR_INVALIDCALL;
  // Clearing first makes the fields that are not filled below read as zero.
  std::memset(identifier, 0, sizeof *identifier);
  std::snprintf(identifier->Driver, sizeof identifier->Driver, "kelvra-cpu");
  std::snprintf(identifier->Description, sizeof identifier->Description, "Kelvra processor renderer");
  // Adapters count from 0 and display names from 1, so adapter 0 becomes \\.\DISPLAY1.
  std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "\\\\.\\DISPLAY%u", adapter + 1);
  return D3D_OK;
}

HRESULT CpuDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  base::MonitorInfo m;
  if (mode == nullptr || !AdapterRect(adapter, &m)) return D3DERR_INVALIDCALL;
  mode->Width = static_cast<UINT>(m.right - m.left);
  mode->Height = static_cast<UINT>(m.bottom - m.top);
  // A constant, not a measurement: it does not tell the monitor's real rate.
  mode->RefreshRate = 60;
  // CreateDevice puts the same value in place of D3DFMT_UNKNOWN, so both agree on the display
  // format.
  mode->Format = testing::GetHooks().displayFormat;
  return D3D_OK;
}

HMONITOR CpuDirect3D9::GetAdapterMonitor(UINT adapter) {
  base::MonitorInfo m;
  return AdapterRect(adapter, &m) ? m.handle : 0;
}

HRESULT CpuDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                        D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
  // Textures and surfaces both keep their pixels in a PixelBlock, so a format without a byte size
  // there can back neither.
  if (PixelBlock::BytesPerPixel(format) == 0) return D3DERR_NOTAVAILABLE;
  // A8 is accepted for a texture that is read, but not for one that is drawn into.
  if ((usage & D3DUSAGE_RENDERTARGET) && format == D3DFMT_A8) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT CpuDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (caps == nullptr || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  *caps = D3DCAPS9{};
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->AdapterOrdinal = adapter;
  // With the flag set, a caller has to round texture sizes up: a 1920 x 1080 picture needs 2048 x
  // 2048.
  caps->TextureCaps = testing::GetHooks().pow2Only ? D3DPTEXTURECAPS_POW2 : 0;
  caps->MaxTextureWidth = 8192;
  caps->MaxTextureHeight = 8192;
  caps->MaxTextureBlendStages = 8;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
  caps->VertexShaderVersion = D3DVS_VERSION(0, 0);
  return D3D_OK;
}

HRESULT CpuDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                                   D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
  if (params == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
  *device = nullptr;
  // Recorded before the checks below, so refused attempts show up too. The values are those asked
  // for, which means a size left open is logged as 0x0.
  testing::RecordCall(
      "CreateDevice " + std::to_string(adapter) + " " + std::to_string(params->BackBufferFormat) + " " +
      std::to_string(params->BackBufferWidth) + "x" + std::to_string(params->BackBufferHeight));
  if (adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !params->Windowed) return D3DERR_NOTAVAILABLE;
  if (testing::AdapterLost(adapter)) return D3DERR_DEVICELOST;
  // A negative result from the hook ends the creation; zero or a positive one lets it go on.
  if (const auto& hook = testing::GetHooks().createDevice) {
    const HRESULT hr = hook(adapter, *params);
    if (hr < 0) return hr;
  }
  // The work is done on a copy, so the caller's parameters keep their values on failure and
  // receive the completed ones on success.
  D3DPRESENT_PARAMETERS p = *params;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = testing::GetHooks().displayFormat;
  if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_NOTAVAILABLE;
  // Each side is filled in on its own: 800 x 0 with a client area of 1024 x 768 becomes 800 x 768.
  // WindowSize gives at least 1 x 1, so neither side stays zero.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    UINT w, h;
    WindowSize(p.hDeviceWindow ? p.hDeviceWindow : focusWindow, &w, &h);
    if (p.BackBufferWidth == 0) p.BackBufferWidth = w;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = h;
  }
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  D3DCAPS9 caps;
  GetDeviceCaps(adapter, type, &caps);
  auto* d = new CpuDevice(this, adapter, focusWindow, p, caps);
  // A constructor cannot return an error, so a failed one shows here, and Release gives up the
  // creating reference.
  if (!d->Valid()) {
    d->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *params = p;
  *device = d;
  return D3D_OK;
}

}  // namespace d3d9
