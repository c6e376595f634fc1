/*
 * Declares a vertex buffer whose bytes are written between Lock and Unlock and read back through
 * Data() and Length().
 */
#pragma once

#include <vector>

#include "d3d9/ComObject.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"

namespace d3d9 {

class CpuVertexBuffer final : public ComObject<IDirect3DVertexBuffer9> {
 public:
  CpuVertexBuffer(std::shared_ptr<DeviceShared> owner, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  HRESULT GetDevice(IDirect3DDevice9** device) override { return count_.Owner()->GetDevice(device); }
  // `size` 0 locks from `offset` to the end.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;

  // The array gets its size in the constructor, so the pointer holds as long as the buffer lives.
  const std::uint8_t* Data() const { return bytes_.data(); }
  UINT Length() const { return static_cast<UINT>(bytes_.size()); }

 private:
  DefaultPoolCount count_;
  std::vector<std::uint8_t> bytes_;
  DWORD usage_, fvf_;
  bool locked_ = false;
};

}  // namespace d3d9
