/*
 * Implements a texture with a single level over one PixelBlock. Calls for another level are
 * refused before the block is touched, and locks can be logged for tests.
 */
#include "d3d9/CpuTexture.h"

#include <string>

#include "d3d9/TestHooks.h"

namespace d3d9 {

// The flag given to count_ is true for D3DPOOL_DEFAULT textures and false for those of other
// pools.
CpuTexture::CpuTexture(std::shared_ptr<DeviceShared> owner, UINT width, UINT height, D3DFORMAT format,
                       DWORD usage, D3DPOOL pool)
    : count_(std::move(owner), pool == D3DPOOL_DEFAULT),
      block_(width, height, format),
      usage_(usage),
      pool_(pool) {}

HRESULT CpuTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level != 0 || desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DSURFACE_DESC{block_.Format(), D3DRTYPE_SURFACE, usage_, pool_, 0, 0,
                          block_.Width(),  block_.Height()};
  return D3D_OK;
}

HRESULT CpuTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
  if (level != 0) return D3DERR_INVALIDCALL;
  // Tested first to avoid building the text when nobody records. A null rectangle is logged as the
  // full area, such as 0,0,256,64.
  if (testing::GetHooks().record) {
    const RECT r = rect ? *rect
                        : RECT{0, 0, static_cast<std::int32_t>(block_.Width()),
                               static_cast<std::int32_t>(block_.Height())};
    testing::RecordCall("LockRect " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                        std::to_string(r.right) + "," + std::to_string(r.bottom));
  }
  return block_.Lock(locked, rect);
}

HRESULT CpuTexture::UnlockRect(UINT level) {
  if (level != 0) return D3DERR_INVALIDCALL;
  return block_.Unlock();
}

}  // namespace d3d9
