#pragma once

#include "d3d9/ComObject.h"
#include "d3d9/CpuSurface.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"

namespace d3d9 {

// A back buffer with its presentation parameters: the device's own (implicit)
// or an additional one.
class CpuSwapChain final : public ComObject<IDirect3DSwapChain9> {
 public:
  // `params` must carry the final size and format.
  CpuSwapChain(std::shared_ptr<DeviceShared> owner, const D3DPRESENT_PARAMETERS& params, bool implicit);
  ~CpuSwapChain() override;

  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion,
                  DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

  bool Valid() const { return backBuffer_ && backBuffer_->Block().Valid(); }
  CpuSurface* BackBuffer() const { return backBuffer_; }

 private:
  DefaultPoolCount count_;
  D3DPRESENT_PARAMETERS params_;
  CpuSurface* backBuffer_;
};

// The window a device or swap chain presents into when none is named.
HWND PresentWindow(const DeviceShared& owner, const D3DPRESENT_PARAMETERS& params, HWND window);

// The size of a window's client area from its present target, 1 x 1 when it
// has none.
void WindowSize(HWND window, UINT* width, UINT* height);

}  // namespace d3d9
