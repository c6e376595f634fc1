/*
 * Implements a Direct3D 9 device that draws on the CPU into blocks of pixels. The Set calls store
 * bindings and states under mutex_; DrawPrimitive reads them all, transforms the vertices, builds
 * a plan for the pixel program and hands the triangles to the rasterizer, and Present goes to the
 * implicit swap chain. Draws are accepted only between BeginScene and EndScene. Resources are tied
 * to the device through shared_, whose count of live default-pool resources can make Reset fail.
 * Test hooks record calls and can make some of them fail.
 */
#include "d3d9/CpuDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/Clock.h"
#include "d3d9/CpuDirect3D9.h"
#include "d3d9/FlatRectangles.h"
#include "d3d9/Rasterizer.h"
#include "d3d9/TestHooks.h"

namespace d3d9 {

namespace testing {
// Goes up in the constructor and down in the destructor, so it equals the number of devices in
// existence.
extern std::atomic<int> gLiveDevices;
}

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A power of two has a single bit set, which n - 1 clears: 64 & 63 is 0, while 96 & 95 leaves 64.
// Zero is excluded separately because it would pass the bit test.
bool IsPow2(UINT n) { return n != 0 && (n & (n - 1)) == 0; }

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Rows of a times columns of b. Vertices are row vectors, so in Multiply(a, b) the transform a is
// applied first.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] =
          a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

std::string Hex(DWORD v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Maps the blend factors the rasterizer has. Any other value falls back to the one the caller
// names, so an unsupported factor does not make the draw fail.
raster::BlendFactor Factor(DWORD blend, raster::BlendFactor otherwise) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return raster::BlendFactor::Zero;
    case D3DBLEND_ONE:
      return raster::BlendFactor::One;
    case D3DBLEND_SRCALPHA:
      return raster::BlendFactor::SrcAlpha;
    case D3DBLEND_INVSRCALPHA:
      return raster::BlendFactor::InvSrcAlpha;
    default:
      return otherwise;
  }
}

}  // namespace

CpuDevice::CpuDevice(CpuDirect3D9* direct3d, UINT adapter, HWND focusWindow,
                     const D3DPRESENT_PARAMETERS& params, const D3DCAPS9& caps)
    : direct3d_(direct3d), shared_(std::make_shared<DeviceShared>()), params_(params), caps_(caps) {
  // Keeps the parent object alive as long as the device; the destructor gives this reference back.
  direct3d_->AddRef();
  ++testing::gLiveDevices;
  shared_->adapter = adapter;
  shared_->focusWindow = focusWindow;
  shared_->device.store(this);
  // Takes the present loss count as the starting point. Reset stores it anew once it has
  // succeeded.
  shared_->resetLosses.store(testing::LossCount(adapter));
  // The swap chain must exist before SetDefaultStates, which binds its back buffer as render
  // target and takes the viewport from it.
  implicit_ = new CpuSwapChain(shared_, params_, true);
  MakeDepthBuffer();
  SetDefaultStates();
}

CpuDevice::~CpuDevice() {
  // Cleared first, so that whoever still holds the shared block no longer finds a device that is
  // being torn down.
  shared_->device.store(nullptr);
  renderTarget_.Reset(nullptr);
  for (auto& t : textures_) t.Reset(nullptr);
  stream_.Reset(nullptr);
  pixelShader_.Reset(nullptr);
  // Comes after the bindings are dropped, since the render target may be a surface of this chain.
  if (implicit_) implicit_->Release();
  direct3d_->Release();
  --testing::gLiveDevices;
}

// Sizes the depth buffer from params_, so params_ has to be up to date. Without an automatic depth
// buffer depth_ stays empty, which Clear and DrawPrimitive take to mean that there is none.
void CpuDevice::MakeDepthBuffer() {
  depth_.clear();
  depthWidth_ = depthHeight_ = 0;
  if (!params_.EnableAutoDepthStencil) return;
  depthWidth_ = params_.BackBufferWidth;
  depthHeight_ = params_.BackBufferHeight;
  // 1.0 is the far end of the default depth range, so with the default LESSEQUAL test the first
  // draw passes everywhere.
  depth_.assign(static_cast<std::size_t>(depthWidth_) * depthHeight_, 1.0f);
}

// Needs a bound render target; SetDefaultStates and SetRenderTarget therefore bind it before they
// call this.
D3DVIEWPORT9 CpuDevice::FullViewport() const {
  const PixelBlock& b = renderTarget_->Block();
  return D3DVIEWPORT9{0, 0, b.Width(), b.Height(), 0.0f, 1.0f};
}

// Runs at creation and at the end of a successful Reset. Everything is zeroed first, then the
// states whose default is not zero are filled in.
void CpuDevice::SetDefaultStates() {
  std::memset(renderStates_, 0, sizeof renderStates_);
  renderStates_[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  renderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
  renderStates_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  renderStates_[D3DRS_ZWRITEENABLE] = 1;
  renderStates_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  renderStates_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  renderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
  renderStates_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  renderStates_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  renderStates_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  renderStates_[D3DRS_CLIPPING] = 1;
  renderStates_[D3DRS_LIGHTING] = 1;
  for (int s = 0; s < kStages; ++s) {
    DWORD* st = stageStates_[s];
    // The size is taken from the array itself; sizeof st would be only that of a pointer.
    std::memset(st, 0, sizeof stageStates_[s]);
    // Only stage 0 starts active: it multiplies the texture with the current colour and takes its
    // alpha from the texture.
    st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    st[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
    st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& sampler : samplerStates_) {
    std::memset(sampler, 0, sizeof sampler);
    sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
  }
  for (auto& t : textures_) t.Reset(nullptr);
  stream_.Reset(nullptr);
  streamOffset_ = streamStride_ = 0;
  fvf_ = 0;
  pixelShader_.Reset(nullptr);
  std::memset(constants_, 0, sizeof constants_);
  world_ = view_ = projection_ = Identity();
  renderTarget_.Reset(implicit_->BackBuffer());
  viewport_ = FullViewport();
  // A scene left open ends here, so after a Reset the program has to call BeginScene again before
  // it draws.
  inScene_ = false;
}

HRESULT CpuDevice::TestCooperativeLevel() { return shared_->State(); }

// Replaces the implicit swap chain, then rebuilds the depth buffer and all states. The new chain
// is made before the old one is released, so a refused size or format leaves implicit_ and params_
// as they were, though the bindings are already gone by then. On success the caller's params
// receive the values actually used.
HRESULT CpuDevice::Reset(D3DPRESENT_PARAMETERS* params) {
  Lock lock(mutex_);
  if (params == nullptr) return D3DERR_INVALIDCALL;
  testing::RecordCall("Reset " + std::to_string(shared_->adapter) + " " +
                      std::to_string(params->BackBufferFormat));
  // While the adapter is still lost nothing is touched, and the program can simply try again
  // later.
  if (testing::AdapterLost(shared_->adapter)) return D3DERR_DEVICELOST;
  // The hook runs before any binding is dropped, so a failure it injects leaves the device
  // unchanged.
  if (const auto& hook = testing::GetHooks().reset) {
    const HRESULT hr = hook(shared_->adapter);
    if (hr < 0) return hr;
  }
  // A reset drops every binding; resources of the default pool the program
  // still holds make it fail.
  renderTarget_.Reset(implicit_->BackBuffer());
  // The device's own references go before the count below is read; a default-pool texture held
  // only by a binding would otherwise block the reset.
  for (auto& t : textures_) t.Reset(nullptr);
  stream_.Reset(nullptr);
  pixelShader_.Reset(nullptr);
  if (shared_->defaultPoolLive.load() > 0) return D3DERR_INVALIDCALL;
  D3DPRESENT_PARAMETERS p = *params;
  // Only windowed mode is offered.
  if (!p.Windowed) return D3DERR_NOTAVAILABLE;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = testing::GetHooks().displayFormat;
  if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_NOTAVAILABLE;
  // A zero dimension is taken from the window, each on its own: a request of 0 x 300 for an 800 x
  // 600 window gives 800 x 300.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    UINT w, h;
    WindowSize(p.hDeviceWindow ? p.hDeviceWindow : shared_->focusWindow, &w, &h);
    if (p.BackBufferWidth == 0) p.BackBufferWidth = w;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = h;
  }
  auto* chain = new CpuSwapChain(shared_, p, true);
  if (!chain->Valid()) {
    chain->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // The render target still refers to the old chain's back buffer and has to let go of it before
  // that chain is released.
  renderTarget_.Reset(nullptr);
  implicit_->Release();
  implicit_ = chain;
  // Must precede the next two calls, which read the new size and depth setting from params_.
  params_ = p;
  *params = p;
  MakeDepthBuffer();
  SetDefaultStates();
  shared_->resetLosses.store(testing::LossCount(shared_->adapter));
  return D3D_OK;
}

HRESULT CpuDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

HRESULT CpuDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                 IDirect3DSurface9** surface) {
  Lock lock(mutex_);
  // Only the implicit chain is reachable by number; additional chains are used through their own
  // interface.
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  return implicit_->GetBackBuffer(index, type, surface);
}

// Builds a further chain with its own back buffer and leaves the device's bindings alone. The
// output is set to null early, so a later failure hands out no stale pointer, and params is
// written back only on success.
HRESULT CpuDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) {
  Lock lock(mutex_);
  if (params == nullptr || swapChain == nullptr) return D3DERR_INVALIDCALL;
  *swapChain = nullptr;
  testing::RecordCall("CreateAdditionalSwapChain " + std::to_string(params->BackBufferWidth) + "x" +
                      std::to_string(params->BackBufferHeight));
  // Only a lost device is refused; any other state lets the creation go on.
  if (shared_->State() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS p = *params;
  // An unknown format means the one the implicit chain uses, whereas Reset takes the display's.
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = params_.BackBufferFormat;
  if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_INVALIDCALL;
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    UINT w, h;
    WindowSize(p.hDeviceWindow ? p.hDeviceWindow : shared_->focusWindow, &w, &h);
    if (p.BackBufferWidth == 0) p.BackBufferWidth = w;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = h;
  }
  // Asked after the defaults are filled in, so the hook sees the real size and not zeros.
  if (const auto& hook = testing::GetHooks().createSwapChain) {
    const HRESULT hr = hook(p.BackBufferWidth, p.BackBufferHeight);
    if (hr < 0) return hr;
  }
  auto* chain = new CpuSwapChain(shared_, p, false);
  if (!chain->Valid()) {
    chain->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *params = p;
  *swapChain = chain;
  return D3D_OK;
}

// Only target 0 exists, and it cannot be unbound. The viewport goes back to the whole new surface,
// so a caller that wants a smaller one has to set it after this call.
HRESULT CpuDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  Lock lock(mutex_);
  if (index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
  auto* s = static_cast<CpuSurface*>(surface);
  // Surfaces of another device carry a different shared block and are refused.
  if (s->Owner() != shared_) return D3DERR_INVALIDCALL;
  renderTarget_.Reset(s);
  viewport_ = FullViewport();
  testing::RecordCall("SetRenderTarget " + std::to_string(s->Block().Width()) + "x" +
                      std::to_string(s->Block().Height()));
  return D3D_OK;
}

HRESULT CpuDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  Lock lock(mutex_);
  if (index != 0 || surface == nullptr) return D3DERR_INVALIDCALL;
  // The caller gets a reference of its own and has to release it.
  renderTarget_->AddRef();
  *surface = renderTarget_.Get();
  return D3D_OK;
}

HRESULT CpuDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** buffer, void*) {
  Lock lock(mutex_);
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  testing::RecordCall("CreateVertexBuffer " + std::to_string(length) + " " + Hex(fvf));
  if (length == 0) return D3DERR_INVALIDCALL;
  if (const auto& hook = testing::GetHooks().createVertexBuffer) {
    const HRESULT hr = hook(length);
    if (hr < 0) return hr;
  }
  *buffer = new CpuVertexBuffer(shared_, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT CpuDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                 D3DPOOL pool, IDirect3DTexture9** texture, void*) {
  Lock lock(mutex_);
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  testing::RecordCall("CreateTexture " + std::to_string(width) + "x" + std::to_string(height) + " " +
                      std::to_string(format) + " " + Hex(usage) + " " + std::to_string(pool));
  // Textures have a single level; a request for 0 levels is accepted like one for 1.
  if (levels > 1 || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
      height > caps_.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // Applies only when the caps announce the restriction: 256 x 64 then passes and 300 x 64 fails.
  if ((caps_.TextureCaps & D3DPTEXTURECAPS_POW2) && (!IsPow2(width) || !IsPow2(height)))
    return D3DERR_INVALIDCALL;
  if (PixelBlock::BytesPerPixel(format) == 0) return D3DERR_INVALIDCALL;
  // A render target has to live in the default pool and cannot be alpha-only.
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || format == D3DFMT_A8))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (const auto& hook = testing::GetHooks().createTexture) {
    const HRESULT hr = hook(width, height, format);
    if (hr < 0) return hr;
  }
  auto* t = new CpuTexture(shared_, width, height, format, usage, pool);
  // The object exists even if its pixels could not be had, so it is given back through Release,
  // which drops the creator's reference and deletes it.
  if (!t->Valid()) {
    t->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = t;
  return D3D_OK;
}

// Compiles the token stream to the rasterizer's own program once, here, so draws do not parse it
// again. A refusal is recorded with the compiler's message, while the caller sees only the error
// code.
HRESULT CpuDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  Lock lock(mutex_);
  if (shader == nullptr) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  raster::IrProgram program;
  std::string error;
  std::size_t tokens = 0;
  const bool ok = raster::CompilePixelShader(function, 65536, &program, &error, &tokens);
  testing::RecordCall("CreatePixelShader " + (ok ? std::to_string(tokens) : "refused: " + error));
  if (!ok) return D3DERR_INVALIDCALL;
  *shader = new CpuPixelShader(shared_, std::move(program));
  return D3D_OK;
}

HRESULT CpuDevice::BeginScene() {
  Lock lock(mutex_);
  // Scenes do not nest: a second BeginScene without an EndScene between them fails, and so does an
  // EndScene without a scene.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  testing::RecordCall("BeginScene");
  return D3D_OK;
}

HRESULT CpuDevice::EndScene() {
  Lock lock(mutex_);
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  testing::RecordCall("EndScene");
  return D3D_OK;
}

HRESULT CpuDevice::Present(const RECT* source, const RECT* dest, HWND window, const void* dirtyRegion) {
  Lock lock(mutex_);
  return implicit_->Present(source, dest, window, dirtyRegion, 0);
}

// Fills the given rectangles, or the whole viewport when count is 0, in the render target, the
// depth buffer or both, as the flags say. Rectangles are limited to the viewport: with a 100 x 100
// viewport, one from 90 to 120 on both axes clears pixels 90 to 99.
HRESULT CpuDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, DWORD colour, float z, DWORD) {
  Lock lock(mutex_);
  if (count > 0 && rects == nullptr) return D3DERR_INVALIDCALL;
  const D3DRECT whole{static_cast<std::int32_t>(viewport_.X), static_cast<std::int32_t>(viewport_.Y),
                      static_cast<std::int32_t>(viewport_.X + viewport_.Width),
                      static_cast<std::int32_t>(viewport_.Y + viewport_.Height)};
  const D3DRECT& first = count ? rects[0] : whole;
  testing::RecordCall("Clear " + std::to_string(count) + " " + std::to_string(first.x1) + "," +
                      std::to_string(first.y1) + "," + std::to_string(first.x2) + "," +
                      std::to_string(first.y2) + " " + std::to_string(flags) + " " + Hex(colour));
  PixelBlock& rt = renderTarget_->Block();
  const bool opaquePad = rt.Format() == D3DFMT_X8R8G8B8;
  // Without an alpha channel the fourth byte is kept at 255, so the colour 0x00102030 is stored as
  // 0xFF102030.
  const std::uint32_t pixel = opaquePad ? (colour | 0xFF000000u) : colour;
  // Runs once even when count is 0; that single pass uses the viewport rectangle.
  for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
    const D3DRECT& r = count ? rects[i] : whole;
    const std::int32_t x0 = std::max(r.x1, whole.x1), y0 = std::max(r.y1, whole.y1);
    const std::int32_t x1 = std::min(r.x2, whole.x2), y1 = std::min(r.y2, whole.y2);
    for (std::int32_t y = y0; y < y1; ++y) {
      if (flags & D3DCLEAR_TARGET) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(rt.Pixels() + static_cast<std::ptrdiff_t>(y) * rt.Pitch());
        std::fill(row + std::max(x0, 0), row + std::max(x1, 0), pixel);
      }
      // The render target may be larger than the depth buffer, which has the back buffer's size,
      // so depth rows and columns are limited separately.
      if ((flags & D3DCLEAR_ZBUFFER) && !depth_.empty() && y < static_cast<std::int32_t>(depthHeight_)) {
        const std::int32_t zx1 = std::min<std::int32_t>(x1, static_cast<std::int32_t>(depthWidth_));
        for (std::int32_t x = std::max(x0, 0); x < zx1; ++x)
          depth_[static_cast<std::size_t>(y) * depthWidth_ + static_cast<std::size_t>(x)] = z;
      }
    }
  }
  return D3D_OK;
}

HRESULT CpuDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  Lock lock(mutex_);
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  const PixelBlock& b = renderTarget_->Block();
  // Added in 64 bits, because X = 0xFFFFFFFF with Width = 2 would wrap to 1 and pass. The viewport
  // has to fit the target: Clear uses it as the limit for the pixels it writes.
  if (std::uint64_t{viewport->X} + viewport->Width > b.Width() ||
      std::uint64_t{viewport->Y} + viewport->Height > b.Height())
    return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  return D3D_OK;
}

HRESULT CpuDevice::GetViewport(D3DVIEWPORT9* viewport) {
  Lock lock(mutex_);
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT CpuDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  Lock lock(mutex_);
  if (matrix == nullptr) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD:
      world_ = *matrix;
      return D3D_OK;
    case D3DTS_VIEW:
      view_ = *matrix;
      return D3D_OK;
    case D3DTS_PROJECTION:
      projection_ = *matrix;
      return D3D_OK;
    default:
      // The eight texture matrices are accepted without being stored; GetTransform does not return
      // them.
      return state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + 8 ? D3D_OK : D3DERR_INVALIDCALL;
  }
}

HRESULT CpuDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  Lock lock(mutex_);
  if (matrix == nullptr) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD:
      *matrix = world_;
      return D3D_OK;
    case D3DTS_VIEW:
      *matrix = view_;
      return D3D_OK;
    case D3DTS_PROJECTION:
      *matrix = projection_;
      return D3D_OK;
    default:
      return D3DERR_INVALIDCALL;
  }
}

HRESULT CpuDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Lock lock(mutex_);
  // The value itself is not checked here; DrawPrimitive interprets it when it is needed.
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  renderStates_[state] = value;
  return D3D_OK;
}

HRESULT CpuDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  Lock lock(mutex_);
  if (state >= kRenderStateCount || value == nullptr) return D3DERR_INVALIDCALL;
  *value = renderStates_[state];
  return D3D_OK;
}

HRESULT CpuDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Lock lock(mutex_);
  if (stage >= kStages || type >= kStageStateCount) return D3DERR_INVALIDCALL;
  stageStates_[stage][type] = value;
  return D3D_OK;
}

HRESULT CpuDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  Lock lock(mutex_);
  if (stage >= kStages || type >= kStageStateCount || value == nullptr) return D3DERR_INVALIDCALL;
  *value = stageStates_[stage][type];
  return D3D_OK;
}

HRESULT CpuDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  Lock lock(mutex_);
  if (sampler >= kSamplers || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  samplerStates_[sampler][type] = value;
  return D3D_OK;
}

// A null texture unbinds the stage. The reference held here keeps a bound texture alive after the
// program has released its own.
HRESULT CpuDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  Lock lock(mutex_);
  if (stage >= kSamplers) return D3DERR_INVALIDCALL;
  textures_[stage].Reset(static_cast<CpuTexture*>(texture));
  return D3D_OK;
}

HRESULT CpuDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  Lock lock(mutex_);
  // There is a single vertex stream. Offset and stride are checked against the buffer in
  // DrawPrimitive, once the vertex format and count are known.
  if (stream != 0) return D3DERR_INVALIDCALL;
  stream_.Reset(static_cast<CpuVertexBuffer*>(buffer));
  streamOffset_ = offset;
  streamStride_ = stride;
  return D3D_OK;
}

HRESULT CpuDevice::SetFVF(DWORD fvf) {
  Lock lock(mutex_);
  fvf_ = fvf;
  return D3D_OK;
}

HRESULT CpuDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
  // Vertices take only the fixed path in DrawPrimitive, so null, which selects that path, is the
  // one value accepted.
  return shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT CpuDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
  Lock lock(mutex_);
  // A null shader brings back the texture stage states as the source of the pixel program.
  pixelShader_.Reset(static_cast<CpuPixelShader*>(shader));
  return D3D_OK;
}

HRESULT CpuDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  Lock lock(mutex_);
  // Checked by subtraction, since start + count can wrap: 1 + 0xFFFFFFFF would give 0. The first
  // test keeps the subtraction itself from going below zero.
  if (data == nullptr || start > raster::kConstantRegisters || count > raster::kConstantRegisters - start)
    return D3DERR_INVALIDCALL;
  std::memcpy(constants_[start], data, sizeof(float) * 4 * count);
  return D3D_OK;
}

// Returns the bound shader's program, or else one built from stage 0 and the texture factor. The
// built program is kept with the states it came from, so draws with unchanged states reuse it.
// Call it with the lock held: the reference points into the device or its shader and holds only
// until either changes.
const raster::IrProgram& CpuDevice::CurrentProgram() {
  if (pixelShader_) return pixelShader_->Program();
  const DWORD* s = stageStates_[0];
  raster::StageSetup key{
      s[D3DTSS_COLOROP],   s[D3DTSS_COLORARG1], s[D3DTSS_COLORARG2],     s[D3DTSS_ALPHAOP],
      s[D3DTSS_ALPHAARG1], s[D3DTSS_ALPHAARG2], s[D3DTSS_TEXCOORDINDEX], renderStates_[D3DRS_TEXTUREFACTOR]};
  // The key is compared byte by byte; changing the texture factor alone is enough to cause a
  // rebuild.
  if (!fixedValid_ || std::memcmp(&key, &fixedKey_, sizeof key) != 0) {
    fixedProgram_ = raster::BuildFixedFunction(key);
    fixedKey_ = key;
    fixedValid_ = true;
  }
  return fixedProgram_;
}

// Draws a triangle list from the vertex stream. It works out the vertex layout from the FVF code,
// checks that the vertices lie within the buffer, brings them to screen positions, then builds the
// plan and rasterizes.
HRESULT CpuDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  Lock lock(mutex_);
  testing::RecordCall("DrawPrimitive " + std::to_string(type) + " " + std::to_string(startVertex) + " " +
                      std::to_string(primitiveCount));
  if (!inScene_ || type != D3DPT_TRIANGLELIST || !stream_) return D3DERR_INVALIDCALL;
  // Leaving here also keeps vertexCount - 1 below from wrapping.
  if (primitiveCount == 0) return D3D_OK;
  const DWORD position = fvf_ & D3DFVF_POSITION_MASK;
  if (position != D3DFVF_XYZRHW && position != D3DFVF_XYZ) return D3DERR_INVALIDCALL;
  const bool transformed = position == D3DFVF_XYZRHW;
  // A transformed position has four floats, an untransformed one three. With XYZRHW, diffuse and
  // one texture set, the colour is at 16, the texture coordinates at 20, and a vertex takes 28
  // bytes.
  UINT offset = transformed ? 16 : 12;
  if (fvf_ & D3DFVF_NORMAL) offset += 12;
  const UINT diffuseAt = offset;
  if (fvf_ & D3DFVF_DIFFUSE) offset += 4;
  // Normal and specular are not read; their sizes count only to find the fields behind them.
  if (fvf_ & D3DFVF_SPECULAR) offset += 4;
  const UINT texAt = offset;
  const UINT sets = std::min<UINT>((fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  const UINT size = offset + 8 * sets;
  const std::uint64_t vertexCount = std::uint64_t{primitiveCount} * 3;
  // The last vertex needs only its own size, not a full stride. Two triangles of 28-byte vertices
  // from the start of the buffer need 5 * 28 + 28 = 168 bytes. A stride of 0 fails the first test.
  if (streamStride_ < size ||
      streamOffset_ + (startVertex + vertexCount - 1) * streamStride_ + size > stream_->Length())
    return D3DERR_INVALIDCALL;

  std::vector<raster::RasterVertex> vertices(vertexCount);
  const D3DMATRIX m = Multiply(Multiply(world_, view_), projection_);
  // One flag per triangle: a single bad vertex, found through i / 3, removes the whole triangle.
  std::vector<char> dropped(primitiveCount, 0);
  for (std::uint64_t i = 0; i < vertexCount; ++i) {
    const std::uint8_t* src = stream_->Data() + streamOffset_ + (startVertex + i) * streamStride_;
    raster::RasterVertex& v = vertices[i];
    float p[4];
    // Goes through memcpy because offset and stride may leave the floats unaligned.
    std::memcpy(p, src, transformed ? 16 : 12);
    if (transformed) {
      // Already in screen space, so neither the matrices nor the viewport origin is applied.
      v.x = p[0], v.y = p[1], v.z = p[2];
    } else {
      // World, view and projection, then the viewport; no clipping against
      // the near plane: triangles with a vertex behind the eye are dropped.
      float c[4];
      for (int j = 0; j < 4; ++j) c[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
      // Written as a negation so that NaN is dropped along with zero and negative w, before the
      // division below.
      if (!(c[3] > 0.0f)) {
        dropped[i / 3] = 1;
        continue;
      }
      const float invW = 1.0f / c[3];
      // Maps -1..1 to the viewport: with X = 0 and Width = 640, the centre 0 lands on 320. The y
      // axis is turned over, since 1 is the top in clip space and rows count downwards.
      v.x =
          static_cast<float>(viewport_.X) + (c[0] * invW + 1.0f) * static_cast<float>(viewport_.Width) * 0.5f;
      v.y = static_cast<float>(viewport_.Y) +
            (1.0f - c[1] * invW) * static_cast<float>(viewport_.Height) * 0.5f;
      v.z = viewport_.MinZ + c[2] * invW * (viewport_.MaxZ - viewport_.MinZ);
    }
    if (fvf_ & D3DFVF_DIFFUSE) std::memcpy(&v.diffuse, src + diffuseAt, 4);
    // Each set is read as two floats, 8 bytes.
    std::memcpy(v.tex, src + texAt, 8 * sets);
  }
  if (!transformed) {
    // Closes the gaps in place: if triangle 1 of three is dropped, vertices 6 to 8 move to 3 to 5.
    // It is memmove because a triangle with no gap before it is copied onto itself.
    std::size_t kept = 0;
    for (UINT t = 0; t < primitiveCount; ++t)
      if (!dropped[t])
        std::memmove(&vertices[3 * kept++], &vertices[3 * t], 3 * sizeof(raster::RasterVertex));
    vertices.resize(3 * kept);
  }

  raster::OutputMode output;
  output.blend = renderStates_[D3DRS_ALPHABLENDENABLE] != 0;
  output.src = Factor(renderStates_[D3DRS_SRCBLEND], raster::BlendFactor::One);
  output.dst = Factor(renderStates_[D3DRS_DESTBLEND], raster::BlendFactor::Zero);
  output.padOpaque = renderTarget_->Block().Format() == D3DFMT_X8R8G8B8;
  const raster::IrProgram& program = CurrentProgram();
  if (!raster::BuildPlan(program, constants_, raster::ActiveKernels(), &plan_, &output))
    return D3DERR_INVALIDCALL;
  // Stages without a texture keep a default view.
  raster::SamplerView samplers[kSamplers];
  for (int s = 0; s < kSamplers; ++s)
    if (textures_[s]) samplers[s] = textures_[s]->Block().View();

  PixelBlock& rt = renderTarget_->Block();
  raster::DrawCall call;
  call.target = raster::RasterTarget{rt.Pixels(), rt.Pitch(), static_cast<std::int32_t>(rt.Width()),
                                     static_cast<std::int32_t>(rt.Height())};
  // The clip is given as left, top, right and bottom edges, so drawing is limited to the viewport.
  call.clip[0] = static_cast<std::int32_t>(viewport_.X);
  call.clip[1] = static_cast<std::int32_t>(viewport_.Y);
  call.clip[2] = static_cast<std::int32_t>(viewport_.X + viewport_.Width);
  call.clip[3] = static_cast<std::int32_t>(viewport_.Y + viewport_.Height);
  call.plan = &plan_;
  call.samplers = samplers;
  call.output = output;
  call.cull = renderStates_[D3DRS_CULLMODE] == D3DCULL_CW    ? 1
              : renderStates_[D3DRS_CULLMODE] == D3DCULL_CCW ? 2
                                                             : 0;
  raster::DepthTarget depth;
  // The depth buffer has the size of the back buffer and belongs to it, so draws to other targets
  // go without a depth test even when it is enabled.
  if (renderStates_[D3DRS_ZENABLE] && !depth_.empty() && renderTarget_.Get() == implicit_->BackBuffer()) {
    depth =
        raster::DepthTarget{depth_.data(), static_cast<std::int32_t>(depthWidth_),
                            static_cast<std::int32_t>(depthWidth_), static_cast<std::int32_t>(depthHeight_)};
    call.depth = &depth;
    call.depthFunc = renderStates_[D3DRS_ZFUNC];
    call.depthWrite = renderStates_[D3DRS_ZWRITEENABLE] != 0;
  }
  // Tries the path for flat rectangles first; when that declines, the same vertices go through the
  // general triangle path.
  if (!raster::DrawFlatRectangles(call, vertices.data(), vertices.size() / 3))
    raster::DrawTriangles(call, vertices.data(), vertices.size() / 3);
  return D3D_OK;
}

// Derives the scan line from the clock, as no real display is read. Each frame of 16666
// microseconds is divided evenly over all lines.
HRESULT CpuDevice::GetRasterStatus(UINT, D3DRASTER_STATUS* status) {
  if (status == nullptr || testing::GetHooks().rasterFails) return D3DERR_INVALIDCALL;
  // A 60 Hz display of the monitor's lines plus 45 lines of vertical blank.
  const std::int64_t height = std::max<std::int64_t>(direct3d_->AdapterHeight(shared_->adapter), 1);
  const std::int64_t lines = height + 45;
  const std::int64_t frame = 1000000 / 60;
  const std::int64_t now = base::CurrentClock().Microseconds();
  // The remainder of a negative time is negative, so one frame is added: -1 becomes 16665.
  const std::int64_t into = ((now % frame) + frame) % frame;
  const std::int64_t line = into * lines / frame;
  status->InVBlank = line >= height;
  status->ScanLine = status->InVBlank ? 0 : static_cast<UINT>(line);
  return D3D_OK;
}

}  // namespace d3d9
