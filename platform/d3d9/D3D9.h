/*
 * Declares the part of the Direct3D 9 interfaces that the processor renderer implements. Control
 * starts at Direct3DCreate9, whose object creates devices; a device in turn creates swap chains,
 * textures, vertex buffers and pixel shaders. Methods return an HRESULT and pass new objects back
 * through a pointer argument. The interfaces hold no data, and their lifetime is governed by the
 * reference count inherited from com::IUnknown.
 */
#pragma once

#include "com/Unknown.h"
#include "d3d9/D3D9Types.h"

// The Direct3D 9 interfaces of the monitor display. Every object is
// reference counted: the creating call hands out one reference.
namespace d3d9 {

// Declared ahead because the resources name the device before its definition.
class IDirect3DDevice9;

class IDirect3DResource9 : public com::IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;

 protected:
  // Protected and not public, here and in the interfaces below, so that delete on an interface
  // pointer does not compile and Release is the way to let go.
  ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // A null rectangle stands for the whole surface. The pointer received is good until UnlockRect.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;

 protected:
  ~IDirect3DSurface9() = default;
};

// Separate from IDirect3DTexture9 so that SetTexture can take its argument by a general type.
class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;

 protected:
  ~IDirect3DBaseTexture9() = default;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;

 protected:
  ~IDirect3DTexture9() = default;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // Fails while an earlier lock is still open, so each successful call needs its Unlock before the
  // next.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;

 protected:
  ~IDirect3DVertexBuffer9() = default;
};

// Not a resource in Direct3D 9, so it derives from IUnknown and declares GetDevice itself.
class IDirect3DPixelShader9 : public com::IUnknown {
 public:
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3DPixelShader9() = default;
};

// Vertex shaders are not supported; the type exists so that SetVertexShader
// can be called with null.
class IDirect3DVertexShader9 : public com::IUnknown {
 protected:
  ~IDirect3DVertexShader9() = default;
};

class IDirect3DSwapChain9 : public com::IUnknown {
 public:
  // Null arguments have meanings: no source is the whole back buffer, no destination is the
  // source's size at the window's origin, and no window falls back to the one set at creation.
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion,
                          DWORD flags) = 0;
  // The surface comes with an added reference that the caller must release. Index 0 is the one
  // CpuSwapChain accepts.
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) = 0;

 protected:
  ~IDirect3DSwapChain9() = default;
};

// These are a selection of the real interface's methods, so the table of virtual functions differs
// from the system's and the two kinds of object cannot be mixed.
class IDirect3DDevice9 : public com::IUnknown {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                            IDirect3DSwapChain9** swapChain) = 0;
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture9** texture, void* sharedHandle) = 0;
  // Reads tokens up to the end token; programs other than ps_2_0 with the
  // instructions listed in the README are refused with D3DERR_INVALIDCALL.
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) = 0;
  // By the Direct3D convention, a count of 0 with null rectangles clears the whole viewport. The
  // colour is packed as ARGB, so 0xFFFF0000 is opaque red.
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z,
                        DWORD stencil) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  // Offset and stride are in bytes: with offset 16 and stride 20, vertex 3 starts at byte 76.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  // Counts registers of four floats, not single floats: start 2 and count 3 read 12 floats for c2
  // to c4.
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) = 0;
  // Counts primitives, not vertices: two triangles take 6 vertices as a list but 4 as a strip.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) = 0;

 protected:
  ~IDirect3DDevice9() = default;
};

class IDirect3D9 : public com::IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  // `params` is read and written: on success it carries the size, format and buffer count that
  // were really used.
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;

 protected:
  ~IDirect3D9() = default;
};

// The one entry point. Null when `sdkVersion` is not 31 or a test made
// creation fail.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

}  // namespace d3d9
