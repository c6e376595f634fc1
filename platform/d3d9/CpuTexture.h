/*
 * Declares the texture that callers fill through LockRect and that drawing code can read through
 * Block().
 */
#pragma once

#include "d3d9/ComObject.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"
#include "d3d9/PixelBlock.h"

namespace d3d9 {

// A texture of one level.
class CpuTexture final : public ComObject<IDirect3DTexture9> {
 public:
  CpuTexture(std::shared_ptr<DeviceShared> owner, UINT width, UINT height, D3DFORMAT format, DWORD usage,
             D3DPOOL pool);

  HRESULT GetDevice(IDirect3DDevice9** device) override { return count_.Owner()->GetDevice(device); }
  DWORD GetLevelCount() override { return 1; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  // To be asked after construction, which has no other way to report that the block could not be
  // set up.
  bool Valid() const { return block_.Valid(); }
  const PixelBlock& Block() const { return block_; }

 private:
  // Also holds the link to the device's shared block, which GetDevice goes through.
  DefaultPoolCount count_;
  PixelBlock block_;
  DWORD usage_;
  D3DPOOL pool_;
};

}  // namespace d3d9
