/*
 * Declares the surface behind each swap chain's back buffer; interface calls go to a PixelBlock,
 * and the presenting code reaches the same block directly.
 */
#pragma once

#include "d3d9/ComObject.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"
#include "d3d9/PixelBlock.h"

namespace d3d9 {

// A back buffer: the pixels a device draws into and presents.
class CpuSurface final : public ComObject<IDirect3DSurface9> {
 public:
  CpuSurface(std::shared_ptr<DeviceShared> owner, UINT width, UINT height, D3DFORMAT format, DWORD usage);

  HRESULT GetDevice(IDirect3DDevice9** device) override { return owner_->GetDevice(device); }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override { return block_.Unlock(); }

  // Writable, because CpuSwapChain::Present may replace the block's memory after a hand-over.
  PixelBlock& Block() { return block_; }
  const std::shared_ptr<DeviceShared>& Owner() const { return owner_; }

 private:
  std::shared_ptr<DeviceShared> owner_;
  PixelBlock block_;
  DWORD usage_;
};

}  // namespace d3d9
