/*
 * Implements a vertex buffer as a byte array with one lock at a time.
 */
#include "d3d9/CpuVertexBuffer.h"

#include "d3d9/TestHooks.h"

namespace d3d9 {

CpuVertexBuffer::CpuVertexBuffer(std::shared_ptr<DeviceShared> owner, UINT length, DWORD usage, DWORD fvf,
                                 D3DPOOL pool)
    : count_(std::move(owner), pool == D3DPOOL_DEFAULT), bytes_(length), usage_(usage), fvf_(fvf) {}

HRESULT CpuVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  if (data == nullptr) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Subtracting avoids the overflow that offset + size could have. With 100 bytes and offset 60,
  // size 40 passes and 41 fails.
  if (locked_ || offset > bytes_.size() || size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
  const auto& hook = testing::GetHooks().lockVertexBuffer;
  if (hook) {
    const HRESULT hr = hook();
    if (hr < 0) return hr;
  }
  // Set after the hook, so a refused lock leaves the buffer unlocked.
  locked_ = true;
  *data = bytes_.data() + offset;
  return D3D_OK;
}

HRESULT CpuVertexBuffer::Unlock() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

}  // namespace d3d9
