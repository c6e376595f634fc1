/*
 * Declares the device that draws in software: the pipeline state a caller sets is kept in plain
 * members here, beside a depth buffer and the resources bound for drawing.
 * CpuDirect3D9::CreateDevice constructs it from completed parameters and asks Valid() before
 * handing it out. States, transforms and bindings are set by separate calls, so they have to be in
 * place before DrawPrimitive. Textures, buffers and surfaces refer back through a shared
 * DeviceShared block, not through a pointer to this class.
 */
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "d3d9/ComObject.h"
#include "d3d9/CpuPixelShader.h"
#include "d3d9/CpuSurface.h"
#include "d3d9/CpuSwapChain.h"
#include "d3d9/CpuTexture.h"
#include "d3d9/CpuVertexBuffer.h"
#include "d3d9/D3D9.h"
#include "d3d9/DeviceShared.h"
#include "d3d9/ShadePlan.h"

namespace d3d9 {

class CpuDirect3D9;

// A device that draws on the processor into the back buffers of its swap
// chains. Every call takes the device's lock (devices are multithreaded).
class CpuDevice final : public ComObject<IDirect3DDevice9> {
 public:
  // `params` must carry the final size and format.
  CpuDevice(CpuDirect3D9* direct3d, UINT adapter, HWND focusWindow, const D3DPRESENT_PARAMETERS& params,
            const D3DCAPS9& caps);
  ~CpuDevice() override;

  // The null test comes first, so this can be asked even when no implicit chain was made.
  // CreateDevice turns false into D3DERR_OUTOFVIDEOMEMORY.
  bool Valid() const { return implicit_ != nullptr && implicit_->Valid(); }

  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, void* sharedHandle) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z,
                DWORD stencil) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;

 private:
  // Sizes stageStates_ and equals the 8 blend stages that CpuDirect3D9::GetDeviceCaps reports, so
  // the two have to change together.
  static constexpr int kStages = 8;
  // Larger than kStages: index 12 fits samplerStates_ and textures_ but lies outside stageStates_.
  static constexpr int kSamplers = 16;

  void SetDefaultStates();
  void MakeDepthBuffer();
  D3DVIEWPORT9 FullViewport() const;
  const raster::IrProgram& CurrentProgram();

  // Recursive, so a method that holds the lock can call another one that takes it on the same
  // thread.
  std::recursive_mutex mutex_;
  CpuDirect3D9* direct3d_;
  std::shared_ptr<DeviceShared> shared_;
  D3DPRESENT_PARAMETERS params_;
  D3DCAPS9 caps_;
  // A plain pointer, unlike the Ref members below, so its destruction releases nothing by itself.
  CpuSwapChain* implicit_ = nullptr;
  // The size is kept apart from the values, so a new size has to change all three members
  // together.
  std::vector<float> depth_;
  UINT depthWidth_ = 0, depthHeight_ = 0;

  Ref<CpuSurface> renderTarget_;
  D3DVIEWPORT9 viewport_{};
  // Zero is not the Direct3D default of every state: D3DRS_SRCBLEND, for one, starts as
  // D3DBLEND_ONE, which is 2.
  DWORD renderStates_[kRenderStateCount] = {};
  DWORD stageStates_[kStages][kStageStateCount] = {};
  DWORD samplerStates_[kSamplers][kSamplerStateCount] = {};
  // Held as the concrete class because the pixels are reached through CpuTexture::Block(), which
  // the interface lacks.
  Ref<CpuTexture> textures_[kSamplers];
  Ref<CpuVertexBuffer> stream_;
  UINT streamOffset_ = 0, streamStride_ = 0;
  DWORD fvf_ = 0;
  Ref<CpuPixelShader> pixelShader_;
  float constants_[raster::kConstantRegisters][4] = {};
  // These start as all zeros, which is not the identity: a zero matrix would send every vertex to
  // the origin.
  D3DMATRIX world_{}, view_{}, projection_{};
  bool inScene_ = false;

  raster::StageSetup fixedKey_{};
  bool fixedValid_ = false;
  raster::IrProgram fixedProgram_;
  raster::ShadePlan plan_;
};

}  // namespace d3d9
