/*
 * Wraps a finished shader program in a reference-counted object that also keeps the device's
 * shared block alive for GetDevice.
 */
#pragma once

#include "d3d9/ComObject.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"
#include "d3d9/ShaderProgram.h"

namespace d3d9 {

class CpuPixelShader final : public ComObject<IDirect3DPixelShader9> {
 public:
  CpuPixelShader(std::shared_ptr<DeviceShared> owner, raster::IrProgram program)
      : owner_(std::move(owner)), program_(std::move(program)) {}

  HRESULT GetDevice(IDirect3DDevice9** device) override { return owner_->GetDevice(device); }
  // Refers into this object, so hold the shader while reading it.
  const raster::IrProgram& Program() const { return program_; }

 private:
  std::shared_ptr<DeviceShared> owner_;
  raster::IrProgram program_;
};

}  // namespace d3d9
