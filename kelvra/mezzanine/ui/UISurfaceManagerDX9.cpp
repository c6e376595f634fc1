/*
 * Draws the windows through Direct3D 9, with a device per monitor. BeginPass picks the monitor and
 * the band of rows to draw and makes or resets the device; DrawBand then points the shared state
 * (current device, buffers, origin, clip) at that band. After BeginScene, vertices go straight
 * into a locked buffer; FlushBatch unlocks it, draws and locks it again, and a change of texture
 * or vertex layout flushes first. PresentRect shows the band, using the offset and origin left by
 * BeginPass. The 3-D part runs the same cycle with a second buffer, between Begin3D and End3D.
 */
#include "mezzanine/ui/UISurfaceManagerDX9.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/MonitorList.h"
#include "framework/os/WindowGeometry.h"
#include "mezzanine/shader/CacheBase.h"
#include "mezzanine/ui/UISurfaceBase.h"
#include "mezzanine/ui/UITexture.h"

namespace qd::ui {

using namespace d3d9;

namespace {

constexpr DWORD kTriangleFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The vertex is four position floats, a colour and a pair of floats for each stage: with two
// stages 16 + 4 + 16 = 36 bytes. AddVertex writes at these offsets, so the two must change
// together.
DWORD BatchFvf(int stages) {
  return D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEXn(static_cast<DWORD>(stages));
}

template <class T>
void ReleaseAndClear(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

bool Intersects(const float a[4], const std::int32_t b[4]) {
  return a[0] < static_cast<float>(b[2]) && static_cast<float>(b[0]) < a[2] &&
         a[1] < static_cast<float>(b[3]) && static_cast<float>(b[1]) < a[3];
}

std::int32_t Round(float v) { return static_cast<std::int32_t>(std::lround(v)); }

}  // namespace

// The device table is made even without Direct3D, because a manager with *ok false is still
// destroyed normally and the destructor walks the table.
UISurfaceManagerDX9::UISurfaceManagerDX9(bool* ok) {
  deviceTable = new DeviceTable();
  deviceTable->direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  *ok = deviceTable->direct3d != nullptr;
}

UISurfaceManagerDX9::~UISurfaceManagerDX9() {
  ReleaseDevices();
  ReleaseAndClear(deviceTable->direct3d);
  delete deviceTable;
  deviceTable = nullptr;
}

UISurfaceManager* UISurfaceManagerDX9::Create(bool* ok) { return new UISurfaceManagerDX9(ok); }

void RegisterDX9SurfaceManager() {
  if (!IsSurfaceManagerDriverRegistered(&UISurfaceManagerDX9::Create))
    RegisterSurfaceManagerDriver(u"DX9 QDUI Driver", 1, &UISurfaceManagerDX9::Create);
}

// ---- devices ----

IDirect3DDevice9* UISurfaceManagerDX9::GetMonitorDevice(std::uintptr_t monitor) {
  for (std::uint32_t m = 0; m < deviceTable->monitorCount; ++m)
    if (deviceTable->monitors[m].monitor == monitor) return deviceTable->monitors[m].device;
  return nullptr;
}

// The order of the list is the preference. Only adapter 0 is asked, with an X8R8G8B8 display
// format, and OnDeviceCreated uses the answer for the devices of the other monitors too.
std::int32_t UISurfaceManagerDX9::ChooseTextureFormat(const std::uint32_t* formats, int count) {
  if (count < 1 || formats == nullptr || deviceTable->direct3d == nullptr) return -1;
  for (int i = 0; i < count; ++i)
    if (deviceTable->direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE,
                                                 static_cast<D3DFORMAT>(formats[i])) >= 0)
      return static_cast<std::int32_t>(formats[i]);
  return -1;
}

// A device that goes away leaves every table: textures, the device list and
// the shader cache (so a later device, even at the same address, starts clean).
void UISurfaceManagerDX9::ReleaseEntryDevice(MonitorEntry& e) {
  if (e.device == nullptr) return;
  ForgetDevice(e.device);
  {
    // The texture manager's lock, named in full because a plain "lock" would mean the one that
    // guards the surface chain.
    qd::os::CriticalSectionLock l(UITextureManager::lock);
    for (DeviceEntry& d : deviceEntries)
      if (d.device == e.device) d = DeviceEntry{};
  }
  qd::shader::ReleaseDeviceShaders(e.device);
  if (deviceTable->currentDevice == e.device) deviceTable->currentDevice = nullptr;
  ReleaseAndClear(e.device);
  // This pointer owns no reference, so it is cleared and not released.
  e.backBuffer = nullptr;
}

// Goes through every slot, not just the first monitorCount. Monitor handles and rectangles stay,
// so a later BeginPass can make the devices again without reading the monitor list.
void UISurfaceManagerDX9::ReleaseDevices() {
  for (std::uint32_t m = 0; m < DeviceTable::kMonitors; ++m) {
    ReleaseMonitorResources(m);
    ReleaseEntryDevice(deviceTable->monitors[m]);
  }
}

void UISurfaceManagerDX9::UpdateMonitors() {
  // The display's monitors as the framework's monitor table last read them;
  // the Direct3D adapters are the same list in the same order.
  const auto list = base::QueryMonitors();
  const std::uint32_t n =
      static_cast<std::uint32_t>(std::min<std::size_t>(list.size(), DeviceTable::kMonitors));
  MonitorEntry fresh[DeviceTable::kMonitors];
  DeviceTable& t = *deviceTable;
  // Devices are matched to monitors by handle, not by position. If the table held A and B and the
  // list now has only B, B's entry moves to slot 0 and its old slot is blanked, while A keeps its
  // device and is released by the next loop. Without the blanking the moved device would be
  // released too.
  for (std::uint32_t i = 0; i < t.monitorCount; ++i) {
    MonitorEntry& old = t.monitors[i];
    for (std::uint32_t j = 0; j < n; ++j)
      if (list[j].handle == old.monitor && fresh[j].device == nullptr) {
        fresh[j] = old;  // the device moves with everything it owns
        old = MonitorEntry{};
        break;
      }
  }
  for (std::uint32_t i = 0; i < DeviceTable::kMonitors; ++i) {
    if (t.monitors[i].device == nullptr) continue;
    ReleaseMonitorResources(i);
    ReleaseEntryDevice(t.monitors[i]);
  }
  for (std::uint32_t j = 0; j < n; ++j) {
    fresh[j].monitor = list[j].handle;
    fresh[j].monitorRect[0] = list[j].left, fresh[j].monitorRect[1] = list[j].top;
    fresh[j].monitorRect[2] = list[j].right, fresh[j].monitorRect[3] = list[j].bottom;
  }
  for (std::uint32_t i = 0; i < DeviceTable::kMonitors; ++i) t.monitors[i] = fresh[i];
  t.monitorCount = n;
}

// Does nothing when the buffer exists or there is no device. The buffer lives in the default pool
// and must be gone before a Reset, which ReleaseMonitorResources sees to. If it cannot be made,
// LockTriangleBatch finds none and AddTriangle drops its triangles.
com::HRESULT UISurfaceManagerDX9::CreateTriangleBuffer(std::uint32_t m) {
  MonitorEntry& e = deviceTable->monitors[m];
  if (e.triangleBuffer != nullptr || e.device == nullptr) return 0;
  const com::HRESULT hr = e.device->CreateVertexBuffer(kTriangleVertices * kTriangleVertexBytes,
                                                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kTriangleFvf,
                                                       D3DPOOL_DEFAULT, &e.triangleBuffer, nullptr);
  if (hr < 0) {
    e.triangleBuffer = nullptr;
    return hr;
  }
  return 0;
}

// The index m is both the table slot and the Direct3D adapter number. When the adapter identifies
// itself, the back buffer takes the monitor's full size and bands are drawn straight into it;
// otherwise BeginPass adds a swap chain sized for the windows.
com::HRESULT UISurfaceManagerDX9::CreateMonitorDevice(std::uint32_t m, UISurfaceBase* surface) {
  DeviceTable& t = *deviceTable;
  MonitorEntry& e = t.monitors[m];
  if (t.direct3d == nullptr) return com::E_FAIL;
  D3DDISPLAYMODE mode;
  com::HRESULT hr = t.direct3d->GetAdapterDisplayMode(m, &mode);
  if (hr < 0) return hr;
  D3DADAPTER_IDENTIFIER9 id;
  e.monitorSized = t.direct3d->GetAdapterIdentifier(m, 0, &id) >= 0 ? 1 : 0;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.EnableAutoDepthStencil = 0;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  if (e.monitorSized) {
    pp.BackBufferWidth = static_cast<UINT>(e.monitorRect[2] - e.monitorRect[0]);
    pp.BackBufferHeight = static_cast<UINT>(e.monitorRect[3] - e.monitorRect[1]);
  }
  HWND window = surface ? surface->GetNativeHandle() : nullptr;
  const DWORD behaviour =
      D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  hr = t.direct3d->CreateDevice(m, D3DDEVTYPE_HAL, window, behaviour, &pp, &e.device);
  if (hr < 0 && pp.BackBufferFormat != mode.Format) {
    // Once more in the desktop's format.
    pp.BackBufferFormat = mode.Format;
    hr = t.direct3d->CreateDevice(m, D3DDEVTYPE_HAL, window, behaviour, &pp, &e.device);
  }
  if (hr < 0) {
    e.device = nullptr;
    return hr;
  }
  // Kept because Reset needs the parameters again and BandHeight reads the back buffer height from
  // them.
  e.presentParams = pp;
  e.device->GetDeviceCaps(&e.caps);
  IDirect3DSurface9* bb = nullptr;
  if (e.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) >= 0) {
    // The device keeps its back buffer alive, so the reference is given back at once; one held
    // here would make Reset fail.
    e.backBuffer = bb;
    bb->Release();
  }
  OnDeviceCreated(e.device);
  CreateTriangleBuffer(m);
  return 0;
}

// Frees what was made from the device so that it can be reset or released. The current buffers are
// cleared only if they belong to this monitor, but the write pointers and bound textures are
// cleared in any case, so running this inside a scene would lose the batch in progress.
void UISurfaceManagerDX9::ReleaseMonitorResources(std::uint32_t m) {
  DeviceTable& t = *deviceTable;
  MonitorEntry& e = t.monitors[m];
  ReleaseFontDeviceResources();
  if (e.device) ReleaseDeviceTextures(e.device);
  ReleaseAndClear(e.swapChain);
  if (e.triangleBuffer) {
    if (t.currentTriangleBuffer == e.triangleBuffer) t.currentTriangleBuffer = nullptr;
    ReleaseAndClear(e.triangleBuffer);
  }
  triangleBase = triangleWrite = nullptr;
  if (e.batchBuffer) {
    if (t.currentVertexBuffer == e.batchBuffer) t.currentVertexBuffer = nullptr;
    ReleaseAndClear(e.batchBuffer);
  }
  for (UITexture*& s : stageTexture) s = nullptr;
  batchBase = batchWrite = nullptr;
}

// The device can be gone even when the answer is no error: with releaseOnly, or after a
// monitor-sized device was reset. BeginPass therefore looks for a missing device after this call
// and makes a new one in the same pass. A failed Reset drops the device too but returns the error.
com::HRESULT UISurfaceManagerDX9::ResetMonitorDevice(std::uint32_t m, bool releaseOnly) {
  DeviceTable& t = *deviceTable;
  MonitorEntry& e = t.monitors[m];
  ReleaseMonitorResources(m);
  if (e.device == nullptr) return 0;
  if (e.backBuffer) {
    // DrawBand may have left a swap chain's back buffer as render target. The device would keep
    // that surface alive, and Reset fails while it exists.
    e.device->SetRenderTarget(0, e.backBuffer);
    e.backBuffer = nullptr;
  }
  D3DDISPLAYMODE mode;
  com::HRESULT hr = t.direct3d->GetAdapterDisplayMode(m, &mode);
  if (hr < 0) return hr;
  e.presentParams.BackBufferFormat = mode.Format;
  qd::shader::ReleaseDeviceShaders(e.device);
  hr = e.device->Reset(&e.presentParams);
  e.device->SetPixelShader(nullptr);
  if (releaseOnly) {
    ReleaseEntryDevice(e);
    return 0;
  }
  if (hr < 0 || e.monitorSized) {
    // Monitor-sized devices are made anew at the next pass.
    ReleaseEntryDevice(e);
    return hr;
  }
  IDirect3DSurface9* bb = nullptr;
  if (e.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) >= 0) {
    e.backBuffer = bb;
    bb->Release();
  }
  CreateTriangleBuffer(m);
  return hr;
}

// ---- passes ----

void UISurfaceManagerDX9::ClientRect(UISurfaceBase* surface, float out[4]) {
  // The client area in screen coordinates. When that cannot be had, the surface's own size at (0,
  // 0) stands in, and no surface gives an empty rectangle.
  if (surface && qd::os::GetClientScreenRect(surface->GetNativeHandle(), out)) return;
  out[0] = out[1] = 0;
  out[2] = surface ? surface->width : 0;
  out[3] = surface ? surface->height : 0;
}

void UISurfaceManagerDX9::ClipToMonitor(std::uint32_t m, const float client[4]) {
  // Moves the region's bounds to the screen and cuts them to the monitor. For bounds 0, 0, 800,
  // 600 and a client area at (1800, 100), a monitor spanning 0 to 1920 gets columns 1800 to 1920
  // and its right neighbour 1920 to 2600. With no overlap an edge ends up at or before its
  // opposite, which BeginPass tests for.
  const std::int32_t* mon = deviceTable->monitors[m].monitorRect;
  clipRect[0] = std::max(regionBounds[0] + client[0], static_cast<float>(mon[0]));
  clipRect[1] = std::max(regionBounds[1] + client[1], static_cast<float>(mon[1]));
  clipRect[2] = std::min(regionBounds[2] + client[0], static_cast<float>(mon[2]));
  clipRect[3] = std::min(regionBounds[3] + client[1], static_cast<float>(mon[3]));
}

std::uint32_t UISurfaceManagerDX9::BandHeight(std::uint32_t m) const {
  return deviceTable->monitors[m].presentParams.BackBufferHeight;
}

// Adding the origin to a client coordinate gives the back-buffer coordinate. With the client area
// at (1800, 100), the clip starting at (1920, 100) and the band at row 400, the origin is (-120,
// -400), so client point (120, 400) lands at (0, 0).
std::int32_t UISurfaceManagerDX9::DrawBand(std::int32_t* cookie, std::uint32_t m, std::int32_t band,
                                           UISurfaceBase* surface, const float client[4]) {
  DeviceTable& t = *deviceTable;
  MonitorEntry& e = t.monitors[m];
  originY = client[1] - clipRect[1] - static_cast<float>(band);
  originX = client[0] - clipRect[0];
  surface->originX = surface->absOriginX = originX;
  surface->originY = surface->absOriginY = originY;
  if (!surface->IsOffscreen() && !e.monitorSized) {
    if (e.swapChain == nullptr) return com::E_FAIL;
    IDirect3DSurface9* bb = nullptr;
    com::HRESULT hr = e.swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
    if (hr < 0) return hr;
    hr = e.device->SetRenderTarget(0, bb);
    bb->Release();
    if (hr < 0) return hr;
  }
  const float clippedW = clipRect[2] - clipRect[0], clippedH = clipRect[3] - clipRect[1];
  // The last band may be short: 600 clipped rows and a back buffer of 400 leave min(600 - 400,
  // 400) = 200 rows for the band at 400.
  const float rows = std::min(clippedH - static_cast<float>(band), static_cast<float>(BandHeight(m)));
  const float bandClip[4] = {0, 0, clippedW, rows};
  for (int k = 0; k < 4; ++k) surface->absClip[k] = bandClip[k];
  // The same clip in client coordinates, so the origin is taken off: with an origin of -120 the
  // left edge 0 becomes 120.
  surface->clip[0] = bandClip[0] - originX, surface->clip[1] = bandClip[1] - originY;
  surface->clip[2] = bandClip[2] - originX, surface->clip[3] = bandClip[3] - originY;
  t.currentDevice = e.device;
  t.currentVertexBuffer = e.batchBuffer;
  t.currentTriangleBuffer = e.triangleBuffer;
  t.nonPow2Textures = (e.caps.TextureCaps & D3DPTEXTURECAPS_POW2) ? 0 : 1;
  surface->savedOriginX = originX;
  surface->savedOriginY = originY;
  for (int k = 0; k < 4; ++k) surface->savedClip[k] = bandClip[k];
  currentSurface = surface;
  bandOffset = band;
  *cookie = static_cast<std::int32_t>((m << 16) | (static_cast<std::uint32_t>(band) & 0xFFFF));
  return 0;
}

std::int32_t UISurfaceManagerDX9::BeginPass(std::int32_t* cookie, const Region& region,
                                            UISurfaceBase* surface) {
  // Windows register and unregister on their own threads while the drawing
  // thread walks the chain.
  qd::os::CriticalSectionLock chain(UISurfaceManager::lock);
  DeviceTable& t = *deviceTable;
  const RegionRect& bounds = region.Extents();
  regionBounds[0] = bounds.x1, regionBounds[1] = bounds.y1, regionBounds[2] = bounds.x2,
  regionBounds[3] = bounds.y2;
  float client[4];
  ClientRect(surface, client);

  if (*cookie == -1) {
    if (t.monitorCount == 0) UpdateMonitors();
    // Monitors that show no window give up their devices.
    for (std::uint32_t m = 0; m < t.monitorCount; ++m) {
      if (t.monitors[m].device == nullptr) continue;
      bool shown = false;
      // All registered windows count here, not just the one being drawn; otherwise drawing one
      // window would take the device from another on a different monitor.
      for (UISurfaceBase* s = surfaces; s && !shown; s = s->next) {
        if (s->IsOffscreen()) continue;
        float c[4];
        ClientRect(s, c);
        shown = Intersects(c, t.monitors[m].monitorRect);
      }
      if (!shown) ResetMonitorDevice(m, true);
    }
    *cookie = 0xFFFF;
  }
  std::uint32_t m =
      static_cast<std::uint32_t>(static_cast<std::int16_t>(static_cast<std::uint32_t>(*cookie) >> 16));
  // The cookie's high half is the monitor, its low half the first row of the band drawn last;
  // 0xFFFF there means no band of the monitor is drawn yet. 0x00010190 is monitor 1, row 400.
  const std::uint32_t lower = static_cast<std::uint32_t>(*cookie) & 0xFFFF;
  if (lower != 0xFFFF) {
    // The next band of the monitor drawn last.
    if (m >= t.monitorCount) return 1;
    // With 600 rows and a back buffer of 400 the bands start at 0 and 400; the next start, 800, is
    // past the end, so the next monitor follows.
    const std::int32_t band = static_cast<std::int32_t>(lower + BandHeight(m));
    ClipToMonitor(m, client);
    currentSurface = surface;
    bandOffset = band;
    if (BandHeight(m) > 0 && band < Round(clipRect[3] - clipRect[1]))
      return DrawBand(cookie, m, band, surface, client);
    ++m;
    if (m >= t.monitorCount) return 1;
    *cookie = static_cast<std::int32_t>((m << 16) | 0xFFFF);
  }
  for (;; ++m) {
    if (m >= t.monitorCount) return 1;
    // Set here because PresentRect, SetStageCount and End3D find their monitor entry through it.
    t.currentMonitor = m;
    MonitorEntry& e = t.monitors[m];
    if (!Intersects(client, e.monitorRect)) continue;
    com::HRESULT hr = 0;
    if (e.device) {
      hr = e.device->TestCooperativeLevel();
      if (hr == D3DERR_DEVICELOST || hr == D3DERR_DEVICENOTRESET) {
        hr = ResetMonitorDevice(m, false);
        if (hr < 0) return hr;
      }
    }
    if (e.device == nullptr) {
      hr = CreateMonitorDevice(m, surface);
      if (hr < 0) return hr;
    }
    ClipToMonitor(m, client);
    if (!surface->IsOffscreen()) {
      // One swap chain serves all windows on the monitor, so its width follows the widest visible
      // part among them. Sized for the current window alone, it would be made anew whenever a
      // wider window followed a narrow one.
      float widest = 0;
      for (UISurfaceBase* s = surfaces; s; s = s->next) {
        if (s->IsOffscreen()) continue;
        float c[4];
        ClientRect(s, c);
        widest = std::max(widest, std::min(c[2], static_cast<float>(e.monitorRect[2])) -
                                      std::max(c[0], static_cast<float>(e.monitorRect[0])));
      }
      vertexScaleX = vertexScaleY = 1;
      const std::uint32_t needed = static_cast<std::uint32_t>(std::max(widest, 0.0f));
      const std::uint32_t clippedH = static_cast<std::uint32_t>(std::max(clipRect[3] - clipRect[1], 0.0f));
      const D3DPRESENT_PARAMETERS& pp = e.presentParams;
      // Too few rows alone is no reason to recreate, since bands handle that. But width and height
      // share a byte limit, so a buffer that is too short and over twice as wide as needed gives
      // way to a narrower one: 1600 by 300 is replaced when 700 by 600 is needed.
      const bool recreate =
          pp.BackBufferWidth < needed ||
          (!e.monitorSized &&
           (e.swapChain == nullptr || (pp.BackBufferHeight < clippedH && pp.BackBufferWidth / 2 > needed)));
      if (recreate) {
        ReleaseAndClear(e.swapChain);
        std::uint64_t w = needed;
        std::uint64_t h = static_cast<std::uint64_t>(std::max(regionBounds[3] - regionBounds[1], 0.0f));
        // Four bytes per pixel. The width is kept and the height gives way: if the limit were
        // 4,000,000 bytes, 1000 by 2000 would become 1000 by 1000. The max with 1 guards the
        // division when no window has any width here.
        const std::uint64_t bytes = std::min<std::uint64_t>(w * h * 4, kMaxSwapChainBytes);
        h = bytes / (4 * std::max<std::uint64_t>(w, 1));
        w = std::max<std::uint64_t>(w, 32);
        h = std::max<std::uint64_t>(h, 32);
        e.presentParams.BackBufferWidth = static_cast<UINT>(w);
        e.presentParams.BackBufferHeight = static_cast<UINT>(h);
        e.presentParams.EnableAutoDepthStencil = 0;
        hr = e.device->CreateAdditionalSwapChain(&e.presentParams, &e.swapChain);
        if (hr < 0) {
          e.swapChain = nullptr;
          return hr;
        }
      }
    }
    currentSurface = surface;
    bandOffset = 0;
    if (Round(clipRect[3] - clipRect[1]) > 0 && clipRect[2] > clipRect[0])
      return DrawBand(cookie, m, 0, surface, client);
  }
}

// Works out a piece of the window and the matching piece of the back buffer. With the client area
// at (1800, 100), a monitor starting at 1920, 400 rows of back buffer and the band at 400, the
// rectangle 0, 0, 800, 600 becomes dest 120, 400, 800, 600, and the origin (-120, -400) makes the
// source 0, 0, 680, 200. It must run before the next BeginPass moves the band.
std::int32_t UISurfaceManagerDX9::PresentRect(UISurfaceBase* surface, const float rect[4]) {
  DeviceTable& t = *deviceTable;
  if (t.currentMonitor >= t.monitorCount) return 0;
  MonitorEntry& e = t.monitors[t.currentMonitor];
  if (e.device == nullptr) return 0;
  float client[4];
  ClientRect(surface, client);
  const std::int32_t cl = Round(client[0]), ct = Round(client[1]);
  const std::int32_t r[4] = {Round(rect[0]), Round(rect[1]), Round(rect[2]), Round(rect[3])};
  // The rectangle's part on this monitor, in client coordinates.
  const std::int32_t on[4] = {std::max(r[0], e.monitorRect[0] - cl), std::max(r[1], e.monitorRect[1] - ct),
                              std::min(r[2], e.monitorRect[2] - cl), std::min(r[3], e.monitorRect[3] - ct)};
  RECT dest{on[0], on[1], on[2], on[3]};
  dest.top = std::max(dest.top, Round(static_cast<float>(bandOffset) + regionBounds[1]));
  dest.bottom = std::min(dest.top + static_cast<std::int32_t>(BandHeight(t.currentMonitor)), r[3]);
  if (dest.right <= dest.left || dest.bottom <= dest.top) return 0;
  RECT source{std::max(on[0] + Round(originX), 0), std::max(on[1] + Round(originY), 0), 0, 0};
  source.right = source.left + (dest.right - dest.left);
  source.bottom = source.top + (dest.bottom - dest.top);
  HWND window = surface->GetNativeHandle();
  if (e.swapChain)
    e.swapChain->Present(&source, &dest, window, nullptr, 0);
  else
    e.device->Present(&source, &dest, window, nullptr);
  return 0;
}

std::uint32_t UISurfaceManagerDX9::GetScanLine() {
  D3DRASTER_STATUS st{};
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr || dev->GetRasterStatus(0, &st) < 0) return 0;
  return st.ScanLine;
}

// Says true when there is no device or no answer, so a loop waiting for the blank would end.
bool UISurfaceManagerDX9::IsInVerticalBlank() {
  D3DRASTER_STATUS st{};
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr || dev->GetRasterStatus(0, &st) < 0) return true;
  return st.InVBlank != 0;
}

// ---- scenes and the 2-D batch ----

com::HRESULT UISurfaceManagerDX9::BeginScene() {
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr) return com::E_FAIL;
  // An off-screen surface gets the states below without a scene of its own, and EndScene skips it
  // likewise. All stages start disabled; SetStageMode turns on those in use.
  const bool offscreen = currentSurface && currentSurface->IsOffscreen();
  if (offscreen || dev->BeginScene() >= 0) {
    dev->SetRenderState(D3DRS_CLIPPING, 1);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHAREF, 1);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_DITHERENABLE, 1);
    for (DWORD s = 0; s < kStages; ++s) {
      dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
      dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
      dev->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      stageTexture[s] = nullptr;
    }
  }
  dev->SetVertexShader(nullptr);
  const com::HRESULT hr = dev->SetPixelShader(nullptr);
  // A buffer left from an earlier band can be used at once, because a vertex without stages is the
  // smallest there is. With no buffer, vertices are dropped until SetStageCount makes one.
  batchBase = batchWrite = deviceTable->currentVertexBuffer ? LockBatch() : nullptr;
  stageCount = 0;
  for (std::uint32_t& f : stageFlags) f = 0;
  return hr;
}

com::HRESULT UISurfaceManagerDX9::EndScene() {
  FlushBatch();
  // FlushBatch leaves the buffer locked, whether or not there was something to draw.
  UnlockBatch();
  batchBase = batchWrite = nullptr;
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if ((currentSurface && currentSurface->IsOffscreen()) || dev == nullptr) return 0;
  return dev->EndScene();
}

// Discarding hands out fresh memory while the device may still be reading the last batch, so
// nothing written earlier survives a lock.
std::uint8_t* UISurfaceManagerDX9::LockBatch() {
  IDirect3DVertexBuffer9* vb = deviceTable->currentVertexBuffer;
  if (vb == nullptr) return nullptr;
  void* p = nullptr;
  if (vb->Lock(0, 0, &p, D3DLOCK_DISCARD) < 0) return nullptr;
  return static_cast<std::uint8_t*>(p);
}

void UISurfaceManagerDX9::UnlockBatch() {
  if (deviceTable->currentVertexBuffer) deviceTable->currentVertexBuffer->Unlock();
}

bool UISurfaceManagerDX9::IsBatchFull() {
  if (batchWrite == nullptr) return false;
  return static_cast<std::uint32_t>(batchWrite - batchBase) >=
         kBatchFullAt * VertexSize(std::max(stageCount, 0));
}

// Draws what has been written and starts an empty batch. Textures and layout are taken from
// stageTexture and stageCount as they are now, so code that changes them must flush first.
void UISurfaceManagerDX9::FlushBatch() {
  if (batchBase == nullptr || batchWrite == batchBase) return;
  DeviceTable& t = *deviceTable;
  IDirect3DDevice9* dev = t.currentDevice;
  const std::uint32_t written = static_cast<std::uint32_t>(batchWrite - batchBase);
  UnlockBatch();
  const int stages = std::max(stageCount, 0);
  int firstFree;
  if (stages == 0) {
    dev->SetTexture(0, nullptr);
    firstFree = 1;
  } else {
    for (int i = 0; i < stages; ++i)
      if (stageTexture[i]) dev->SetTexture(static_cast<DWORD>(i), stageTexture[i]->GetD3DTexture(dev));
    firstFree = stages;
  }
  // Disabling the first unused stage ends the chain of texture stages; with all eight in use there
  // is none to disable.
  if (firstFree < kStages) {
    dev->SetTextureStageState(static_cast<DWORD>(firstFree), D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(static_cast<DWORD>(firstFree), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  const std::uint32_t size = VertexSize(stages);
  dev->SetStreamSource(0, t.currentVertexBuffer, 0, size);
  dev->SetFVF(BatchFvf(stages));
  dev->SetPixelShader(pixelShader ? qd::shader::GetDeviceShader(pixelShader, 0, dev) : nullptr);
  // With one stage a vertex has 28 bytes, so 168 bytes make 168 / 84 = 2 triangles.
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, written / (3 * size));
  batchBase = batchWrite = LockBatch();
}

void UISurfaceManagerDX9::AddVertex(const float position[2], std::uint32_t colour,
                                    const float (*texcoords)[2], int count) {
  // Without a locked buffer (it could not be made or locked) vertices are
  // dropped, never written.
  if (batchWrite == nullptr) return;
  const int stages = std::max(stageCount, 0);
  const std::uint32_t size = VertexSize(stages);
  if (static_cast<std::uint32_t>(batchWrite - batchBase) + size > kBatchVertices * size) return;
  // Direct3D 9 puts pixel centres on whole coordinates, so half a pixel is taken off to line
  // texels up with pixels: at scale 1, (10, 20) becomes (9.5, 19.5).
  float head[4] = {vertexScaleX * (position[0] - 0.5f), (position[1] - 0.5f) * vertexScaleY, 0.0f, 1.0f};
  std::memcpy(batchWrite, head, sizeof head);
  // The manager's opacity scales the alpha: 0xFF at 0.5 is 127.5, rounded to 0x80.
  const std::uint32_t alpha =
      static_cast<std::uint32_t>(std::lround(static_cast<float>(colour >> 24) * opacity)) & 0xFF;
  const std::uint32_t c = (colour & 0x00FFFFFF) | alpha << 24;
  std::memcpy(batchWrite + 16, &c, sizeof c);
  // Fewer pairs than stages leave the rest of the vertex unwritten, and discarded memory holds no
  // defined values, so pass a pair for each stage.
  const int pairs = std::min(count, stages);
  for (int i = 0; i < pairs; ++i) {
    const float uv[2] = {texcoords[i][0] * stageUScale[i], texcoords[i][1] * stageVScale[i]};
    std::memcpy(batchWrite + 20 + 8 * i, uv, sizeof uv);
  }
  batchWrite += size;
}

void UISurfaceManagerDX9::SetTexture(int stage, UITexture* texture, std::uint32_t flags) {
  if (stage < 0 || stage >= kStages) return;
  if (texture) {
    // The scales may change before the flush below; vertices already in the batch had theirs
    // applied when they were added.
    texture->Prepare(deviceTable->currentDevice, &stageUScale[stage], &stageVScale[stage]);
  } else {
    stageUScale[stage] = stageVScale[stage] = 0;
  }
  // The higher draw flags, such as mirror and tile, are not for the stage: 0x85 becomes 0x05.
  flags &= 0x1F;
  if (texture != stageTexture[stage] || flags != stageFlags[stage]) {
    FlushBatch();
    stageTexture[stage] = texture;
    stageFlags[stage] = flags;
    SetStageMode(stage, flags);
  }
}

// Depends on stageCount, because the last stage takes the vertex colour as its second colour
// argument and the others the result so far; SetStageCount has to come first.
void UISurfaceManagerDX9::SetStageMode(int stage, std::uint32_t flags) {
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr) return;
  const DWORD s = static_cast<DWORD>(stage);
  const bool last = stage == stageCount - 1;
  const DWORD previous = last ? D3DTA_DIFFUSE : D3DTA_CURRENT;
  dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
  // Value 4 selects the texture colour and 8 the second argument. With both, stage 0 multiplies
  // them, while later stages blend by the texture's alpha.
  switch (flags & 0xC) {
    case 0:
      dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      break;
    case 4:
      dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      break;
    case 8:
      dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      dev->SetTextureStageState(s, D3DTSS_COLORARG2, previous);
      break;
    default:
      if (stage == 0) {
        dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(s, D3DTSS_COLORARG2, previous);
      } else {
        dev->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
        dev->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
      }
      break;
  }
  if (flags & 1) {
    dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  } else {
    dev->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  }
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetTextureStageState(s, D3DTSS_COLORARG2, previous);
  dev->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS,
                            (flags & 0x10) ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
}

// The vertex layout depends on the count, so a new count needs a new buffer. Bound textures are
// forgotten, and each stage must be set again with SetTexture.
void UISurfaceManagerDX9::SetStageCount(int count) {
  DeviceTable& t = *deviceTable;
  if (count < 0 || count > kStages || t.currentMonitor >= DeviceTable::kMonitors) return;
  MonitorEntry& e = t.monitors[t.currentMonitor];
  if (count == stageCount && e.batchBuffer != nullptr) return;
  if (e.batchBuffer) {
    // Draws under the old layout, before stageCount changes. The flush leaves the buffer locked,
    // hence the unlock before the release.
    FlushBatch();
    UnlockBatch();
    if (t.currentVertexBuffer == e.batchBuffer) t.currentVertexBuffer = nullptr;
    ReleaseAndClear(e.batchBuffer);
  }
  for (int i = 0; i < count; ++i) stageTexture[i] = nullptr;
  stageCount = count;
  batchBase = batchWrite = nullptr;
  if (t.currentDevice == nullptr) return;
  if (t.currentDevice->CreateVertexBuffer(kBatchVertices * VertexSize(count),
                                          D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, BatchFvf(count),
                                          D3DPOOL_DEFAULT, &e.batchBuffer, nullptr) < 0)
    e.batchBuffer = nullptr;
  t.currentVertexBuffer = e.batchBuffer;
  batchBase = batchWrite = LockBatch();
}

void UISurfaceManagerDX9::SetPixelShaderConstants(std::uint32_t firstRegister, const float* values,
                                                  std::uint32_t count) {
  if (deviceTable->currentDevice)
    deviceTable->currentDevice->SetPixelShaderConstantF(firstRegister, values, count);
}

// Clear paints at once and does not blend, while batched vertices are drawn later, so a background
// has to be filled before anything is added.
void UISurfaceManagerDX9::FillRect(std::uint32_t colour, const float rect[4]) {
  if (IsBatchFull()) FlushBatch();
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr) return;
  // Negative edges are cut to 0: with an origin of -120, edges 100 and 300 become 0 and 180.
  auto edge = [](float v, float origin) { return Round(std::max(v + origin, 0.0f)); };
  const D3DRECT r{edge(rect[0], originX), edge(rect[1], originY), edge(rect[2], originX),
                  edge(rect[3], originY)};
  dev->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

// ---- 3-D ----

namespace {

const D3DMATRIX* AsD3D(const qd::math::Matrix44& m) { return reinterpret_cast<const D3DMATRIX*>(m.m); }

}  // namespace

void UISurfaceManagerDX9::SetWorldTransform(const qd::math::Matrix44& matrix) {
  worldMatrix.Assign(matrix);
  if (deviceTable->currentDevice) deviceTable->currentDevice->SetTransform(D3DTS_WORLD, AsD3D(matrix));
}

void UISurfaceManagerDX9::SetViewTransform(const qd::math::Matrix44& matrix) {
  viewMatrix.Assign(matrix);
  if (deviceTable->currentDevice) deviceTable->currentDevice->SetTransform(D3DTS_VIEW, AsD3D(matrix));
}

// projectionMatrix keeps the caller's matrix; only the copy for the device gets the scale and
// offset that make up for a cut viewport.
void UISurfaceManagerDX9::SetProjectionTransform(const qd::math::Matrix44& matrix) {
  projectionMatrix.Assign(matrix);
  qd::math::Matrix44 p;
  p.Assign(matrix);
  p.Scale(projectionScaleX, projectionScaleY, 1, false);
  p.Translate(projectionOffsetX, projectionOffsetY, 0, false);
  if (deviceTable->currentDevice) deviceTable->currentDevice->SetTransform(D3DTS_PROJECTION, AsD3D(p));
}

void UISurfaceManagerDX9::AddTriangle(const void* a, const void* b, const void* c) {
  // Tested before the first of the three vertices, so a flush cannot split a triangle.
  if (IsTriangleBatchFull()) FlushTriangles();
  if (triangleWrite == nullptr) return;
  for (const void* v : {a, b, c}) {
    std::memcpy(triangleWrite, v, kTriangleVertexBytes);
    triangleWrite += kTriangleVertexBytes;
  }
}

bool UISurfaceManagerDX9::IsTriangleBatchFull() {
  if (triangleWrite == nullptr) return false;
  return static_cast<std::uint32_t>(triangleWrite - triangleBase) / kTriangleVertexBytes >
         kTriangleBatchFullAbove;
}

void UISurfaceManagerDX9::LockTriangleBatch() {
  // Cleared first, so that after a failed lock AddTriangle and FlushTriangles do nothing.
  triangleBase = triangleWrite = nullptr;
  IDirect3DVertexBuffer9* vb = deviceTable->currentTriangleBuffer;
  void* p = nullptr;
  if (vb && vb->Lock(0, 0, &p, D3DLOCK_DISCARD) >= 0)
    triangleBase = triangleWrite = static_cast<std::uint8_t*>(p);
}

void UISurfaceManagerDX9::UnlockTriangleBatch() {
  if (deviceTable->currentTriangleBuffer) deviceTable->currentTriangleBuffer->Unlock();
}

void UISurfaceManagerDX9::FlushTriangles() {
  if (triangleBase == nullptr || triangleWrite == triangleBase) return;
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  const std::uint32_t vertices =
      static_cast<std::uint32_t>(triangleWrite - triangleBase) / kTriangleVertexBytes;
  UnlockTriangleBatch();
  for (int i = 0; i < std::max(stageCount, 0); ++i)
    if (stageTexture[i]) dev->SetTexture(static_cast<DWORD>(i), stageTexture[i]->GetD3DTexture(dev));
  dev->SetStreamSource(0, deviceTable->currentTriangleBuffer, 0, kTriangleVertexBytes);
  dev->SetFVF(kTriangleFvf);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertices / 3);
  LockTriangleBatch();
}

// The viewport must stay inside the band, so the rectangle is cut to it and the projection is
// stretched and shifted to keep the picture in place. Returns -1, with 3-D not begun, when nothing
// of the rectangle falls in this band.
com::HRESULT UISurfaceManagerDX9::Begin3D(UISurfaceBase* surface, const float rect[4]) {
  FlushBatch();
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr) return com::E_FAIL;
  const float rw = rect[2] - rect[0], rh = rect[3] - rect[1];
  std::int32_t w = static_cast<std::int32_t>(rw), h = static_cast<std::int32_t>(rh);
  std::int32_t x = static_cast<std::int32_t>(rect[0]), y = static_cast<std::int32_t>(rect[1]) - bandOffset;
  float offX = 0, offY = 0;
  if (x < 0) w += x, offX = static_cast<float>(-x), x = 0;
  if (y < 0) h += y, offY = static_cast<float>(-y), y = 0;
  const std::int32_t surfaceW = static_cast<std::int32_t>(surface->width);
  const std::int32_t clipH = static_cast<std::int32_t>(surface->absClip[3] - surface->absClip[1]);
  if (x + w > surfaceW) offX -= static_cast<float>(x + w - surfaceW), w = surfaceW - x;
  if (y >= clipH) return -1;
  if (y + h > clipH) offY -= static_cast<float>(y + h - clipH), h = clipH - y;
  if (h <= 0 || w <= 0) return -1;
  // For a rectangle from -100 to 300, 300 of 400 columns remain: the scale is 400 / 300 = 1.333
  // and the offset -(1.333 * 100 / 400) = -0.333. The visible part, -0.5 to 1 in clip space, then
  // fills -1 to 1. The vertical offset has the other sign because clip space points up.
  projectionScaleX = rw / static_cast<float>(w);
  projectionScaleY = rh / static_cast<float>(h);
  projectionOffsetX = -(projectionScaleX * offX / rw);
  projectionOffsetY = projectionScaleY * offY / rh;
  const D3DVIEWPORT9 vp{
      static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
  const com::HRESULT hr = dev->SetViewport(&vp);
  if (hr < 0) return hr;
  in3D = true;
  surface->in3D = 1;
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_DITHERENABLE, 1);
  dev->SetRenderState(D3DRS_SPECULARENABLE, 1);
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  dev->SetRenderState(D3DRS_AMBIENT, 0x80808080);
  SetWorldTransform(qd::math::Matrix44());
  qd::math::Matrix44 projection;
  // The aspect is that of the whole rectangle, not of the cut viewport. The projection is set only
  // now because it uses the scale and offset worked out above.
  projection.PerspectiveFov(static_cast<float>(M_PI / 4), rw / rh, 1.0f, 100.0f, true);
  SetProjectionTransform(projection);
  LockTriangleBatch();
  return 0;
}

void UISurfaceManagerDX9::ClearDepth() {
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev == nullptr) return;
  D3DVIEWPORT9 vp;
  dev->GetViewport(&vp);
  // Limited to the viewport, so depth outside the 3-D rectangle stays. D3DRECT wants edges, hence
  // position plus size.
  const D3DRECT r{static_cast<std::int32_t>(vp.X), static_cast<std::int32_t>(vp.Y),
                  static_cast<std::int32_t>(vp.X + vp.Width), static_cast<std::int32_t>(vp.Y + vp.Height)};
  dev->Clear(1, &r, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

void UISurfaceManagerDX9::End3D(UISurfaceBase* surface) {
  // The flush locks the buffer again, so the unlock comes after it. Then the viewport returns to
  // the whole back buffer and the depth test goes off for 2-D drawing.
  FlushTriangles();
  UnlockTriangleBatch();
  triangleBase = triangleWrite = nullptr;
  IDirect3DDevice9* dev = deviceTable->currentDevice;
  if (dev && deviceTable->currentMonitor < DeviceTable::kMonitors) {
    const MonitorEntry& e = deviceTable->monitors[deviceTable->currentMonitor];
    const D3DVIEWPORT9 vp{0,    0,   e.presentParams.BackBufferWidth, e.presentParams.BackBufferHeight,
                          0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  }
  in3D = false;
  if (surface) surface->in3D = 0;
}

}  // namespace qd::ui
