/*
 * Creates a back buffer and shows it in a window. Present picks the window, clips the source
 * rectangle, describes the visible pixels in a PresentedRect and passes that to the window's
 * present target. The target may keep the pixel memory, in which case the back buffer takes over
 * the replacement it left.
 */
#include "d3d9/CpuSwapChain.h"

#include <algorithm>
#include <string>

#include "d3d9/PresentTarget.h"
#include "d3d9/TestHooks.h"

namespace d3d9 {

// The window named in the call wins, then the one in the parameters, then the device's focus
// window.
HWND PresentWindow(const DeviceShared& owner, const D3DPRESENT_PARAMETERS& params, HWND window) {
  if (window) return window;
  return params.hDeviceWindow ? params.hDeviceWindow : owner.focusWindow;
}

void WindowSize(HWND window, UINT* width, UINT* height) {
  *width = *height = 1;
  if (auto target = FindPresentTarget(window)) {
    std::uint32_t w = 0, h = 0;
    // Both sides must be positive, or the size stays 1 x 1: a client area of 0 x 600 gives 1 x 1,
    // not 1 x 600.
    if (target->ClientSize(&w, &h) && w > 0 && h > 0) *width = w, *height = h;
  }
}

// `owner` is copied, not moved, since the back buffer needs it as well. The flag given to count_
// is false just for the implicit chain.
CpuSwapChain::CpuSwapChain(std::shared_ptr<DeviceShared> owner, const D3DPRESENT_PARAMETERS& params,
                           bool implicit)
    : count_(owner, !implicit),
      params_(params),
      backBuffer_(new CpuSurface(owner, params.BackBufferWidth, params.BackBufferHeight,
                                 params.BackBufferFormat, D3DUSAGE_RENDERTARGET)) {}

// Drops the chain's own reference; a surface handed out by GetBackBuffer lives on until its holder
// releases it.
CpuSwapChain::~CpuSwapChain() { backBuffer_->Release(); }

HRESULT CpuSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (surface == nullptr || index != 0) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT CpuSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  if (params == nullptr) return D3DERR_INVALIDCALL;
  *params = params_;
  return D3D_OK;
}

HRESULT CpuSwapChain::Present(const RECT* source, const RECT* dest, HWND window, const void*, DWORD) {
  const DeviceShared& owner = *count_.Owner();
  const HWND target = PresentWindow(owner, params_, window);
  const PixelBlock& bb = backBuffer_->Block();
  RECT src{0, 0, static_cast<std::int32_t>(bb.Width()), static_cast<std::int32_t>(bb.Height())};
  // Clipping keeps the reads inside the buffer: 700 to 900 on a buffer 800 wide becomes 700 to
  // 800. A rectangle wholly outside ends with no positive size and is dropped below.
  if (source) {
    src.left = std::max(source->left, 0);
    src.top = std::max(source->top, 0);
    src.right = std::min(source->right, src.right);
    src.bottom = std::min(source->bottom, src.bottom);
  }
  RECT dst = dest ? *dest : RECT{0, 0, src.right - src.left, src.bottom - src.top};
  auto text = [](const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  };
  testing::RecordCall("Present " + std::to_string(reinterpret_cast<std::uintptr_t>(target)) + " " +
                      text(src) + " " + text(dst));
  if (owner.State() != D3D_OK) return D3DERR_DEVICELOST;
  // The picture is not stretched: the smaller of the two sizes is shown.
  const std::int32_t w = std::min(src.right - src.left, dst.right - dst.left);
  // A source of 800 x 600 and a destination of 400 x 900 show 400 x 600, taken from the source's
  // top left.
  const std::int32_t h = std::min(src.bottom - src.top, dst.bottom - dst.top);
  if (w <= 0 || h <= 0 || !bb.Valid()) return D3D_OK;
  PresentedRect rect;
  // The factor 4 relies on a format of four bytes per pixel. With a pitch of 3200, top 2 and left
  // 10 start at byte 6440.
  rect.pixels = bb.Pixels() + static_cast<std::ptrdiff_t>(src.top) * bb.Pitch() + 4 * src.left;
  rect.pitch = bb.Pitch();
  rect.width = static_cast<std::uint32_t>(w);
  rect.height = static_cast<std::uint32_t>(h);
  rect.x = dst.left;
  rect.y = dst.top;
  rect.format = bb.Format();
  // What a discarding swap chain presents need not stay in its back buffer,
  // so a window that shows all of it may keep the memory instead of a copy.
  BackBufferHandOver handOver;
  // A locked buffer is left out because the locker still holds a pointer into the memory that
  // would be given away.
  if (params_.SwapEffect == D3DSWAPEFFECT_DISCARD && !bb.Locked()) {
    handOver.block = bb.Pixels();
    handOver.bytes = bb.Bytes();
    rect.handOver = &handOver;
  }
  WithPresentTarget(
      target, [](PresentTarget& t, void* r) { t.Present(*static_cast<const PresentedRect*>(r)); }, &rect);
  // `handOver` is a local, so the target has to fill it in before its Present returns.
  if (handOver.taken) backBuffer_->Block().ReplaceMemory(handOver.replacement);
  return D3D_OK;
}

}  // namespace d3d9
