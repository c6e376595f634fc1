/*
 * Implements the back buffer surface as a thin layer over its PixelBlock, which does the locking
 * and knows the size and format.
 */
#include "d3d9/CpuSurface.h"

namespace d3d9 {

CpuSurface::CpuSurface(std::shared_ptr<DeviceShared> owner, UINT width, UINT height, D3DFORMAT format,
                       DWORD usage)
    : owner_(std::move(owner)), block_(width, height, format), usage_(usage) {}

// The two zeros say that the surface has no multisampling.
HRESULT CpuSurface::GetDesc(D3DSURFACE_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{block_.Format(), D3DRTYPE_SURFACE, usage_, D3DPOOL_DEFAULT, 0, 0,
                          block_.Width(),  block_.Height()};
  return D3D_OK;
}

HRESULT CpuSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  return block_.Lock(locked, rect);
}

}  // namespace d3d9
