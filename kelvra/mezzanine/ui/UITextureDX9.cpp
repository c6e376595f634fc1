#include "mezzanine/ui/UITextureDX9.h"

#include <algorithm>
#include <cmath>

#include "mezzanine/ui/UITextureManager.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace qd::ui {

using namespace d3d9;
namespace fmt = qd::bitmap::fmt;

namespace {

void ReleaseSlot(UITexture::DeviceSlot& s) {
  for (IDirect3DTexture9*& t : s.textures) {
    if (t) t->Release();
    t = nullptr;
  }
}

// Pixels packed in pairs (4:2:2) are uploaded from even columns.
bool PairedFormat(std::uint32_t format) {
  return format == fmt::YUY2 || format == fmt::U709 || format == fmt::UYVY || format == fmt::UYV7 ||
         format == fmt::YVYU;
}

}  // namespace

UITextureDX9::~UITextureDX9() { ReleaseAll(); }

void UITextureDX9::ReleaseAll() {
  qd::os::CriticalSectionLock l(pixelLock);
  for (DeviceSlot& s : deviceSlots) ReleaseSlot(s);
}

void UITextureDX9::ReleaseDevice(IDirect3DDevice9* device) {
  qd::os::CriticalSectionLock l(pixelLock);
  if (DeviceSlot* s = SlotFor(device, false)) ReleaseSlot(*s);
}

std::int32_t UITextureDX9::Reallocate(std::uint32_t frames) {
  ReleaseAll();
  return UITexture::Reallocate(frames);
}

IDirect3DTexture9* UITextureDX9::GetD3DTexture(IDirect3DDevice9* device) {
  qd::os::CriticalSectionLock l(pixelLock);
  DeviceSlot* s = SlotFor(device, false);
  return s == nullptr ? nullptr : s->textures[0];
}

com::HRESULT UITextureDX9::Prepare(IDirect3DDevice9* device, float* uScale, float* vScale) {
  qd::os::CriticalSectionLock l(pixelLock);
  if (mode == kVideo && ringSize == 0) {
    *uScale = *vScale = 0;
    return 0;
  }
  DeviceSlot* s = SlotFor(device, true);
  if (s == nullptr) return com::E_FAIL;  // sixteen other devices hold the slots
  // The frames of a video ring share one Direct3D texture: only the frame
  // shown is drawn, so it is uploaded when another frame is shown or when
  // the one shown was written again. (One texture per frame would cost a
  // texture of the picture's size for each of up to 16 frames, each made on
  // its first showing, and would keep the drawing away from memory it has
  // just used.)
  const std::int32_t f = mode == kVideo ? displayIndex : 0;
  if (f < 0 || f >= kMaxFrames) return com::E_FAIL;
  IDirect3DTexture9*& texture = s->textures[0];
  if (texture == nullptr) {
    std::uint32_t d3dFormat;
    if (mode != kPlain)
      d3dFormat = format == D3DFMT_A8 || format == D3DFMT_A8L8 ? format : D3DFMT_A8R8G8B8;
    else
      d3dFormat = owner->GetTextureFormat(device, format);
    const bool exact = owner->NonPow2Allowed();
    const std::uint32_t w = exact ? width : NextPow2(width), h = exact ? height : NextPow2(height);
    const DWORD usage = mode == kVideo ? D3DUSAGE_DYNAMIC : mode == kRenderTarget ? D3DUSAGE_RENDERTARGET : 0;
    const D3DPOOL pool = mode == kPlain ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    const com::HRESULT hr =
        device->CreateTexture(w, h, 1, usage, static_cast<D3DFORMAT>(d3dFormat), pool, &texture, nullptr);
    if (hr < 0) {
      texture = nullptr;
      return hr;
    }
    s->d3dFormat = d3dFormat;
    s->allocWidth = w;
    s->allocHeight = h;
    s->uScale = w == 0 ? 1.0f : std::min(1.0f, 1.0f / static_cast<float>(w));
    s->vScale = h == 0 ? 1.0f : std::min(1.0f, 1.0f / static_cast<float>(h));
    s->frameDirty[f] = true;
    s->uploadedFrame = -1;
    s->dirty[0] = 0, s->dirty[1] = 0;
    s->dirty[2] = static_cast<float>(width), s->dirty[3] = static_cast<float>(height);
  }
  const bool otherFrame = mode == kVideo && s->uploadedFrame != f;
  if (otherFrame) {
    s->dirty[0] = 0, s->dirty[1] = 0;
    s->dirty[2] = static_cast<float>(width), s->dirty[3] = static_cast<float>(height);
  }
  if ((s->frameDirty[f] || otherFrame) && pixels != nullptr) {
    std::int32_t left = static_cast<std::int32_t>(std::round(s->dirty[0]));
    std::int32_t top = static_cast<std::int32_t>(std::round(s->dirty[1]));
    std::int32_t right = static_cast<std::int32_t>(std::round(s->dirty[2]));
    std::int32_t bottom = static_cast<std::int32_t>(std::round(s->dirty[3]));
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, static_cast<std::int32_t>(width));
    bottom = std::min(bottom, static_cast<std::int32_t>(height));
    if (PairedFormat(format)) {
      left &= ~1;
      if ((right & 1) && right < static_cast<std::int32_t>(width)) ++right;
    }
    if (left < right && top < bottom) {
      const RECT rc{left, top, right, bottom};
      D3DLOCKED_RECT locked;
      // A texture that cannot be locked now stays dirty and is tried again.
      if (texture->LockRect(0, &locked, &rc, 0) < 0) return 0;
      std::uint32_t upload = s->d3dFormat;
      if (format == fmt::YUY2 || format == fmt::YA14 || format == fmt::Y444) upload = fmt::YA14;
      if (format == fmt::YA94 || format == fmt::U709 || format == fmt::Y709) upload = fmt::YA94;
      // The video window's shader reads luma-chroma-alpha texels: an RGB
      // picture (an importer's BGRA frames) goes up as such texels too, not
      // as its bytes.
      if (mode == kVideo && (format == fmt::A8R8G8B8 || format == fmt::X8R8G8B8 || format == fmt::R8G8B8))
        upload = fmt::YA14;
      if (const bitmap::RowConverter convert = bitmap::GetRowConverter(upload, format)) {
        for (std::int32_t y = top; y < bottom; ++y) {
          const std::uint8_t* src = pixels + (static_cast<std::size_t>(height) * f + y) * pitch +
                                    static_cast<std::size_t>(left) * bytesPerPixel;
          convert(
              static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y - top) * locked.Pitch,
              src, static_cast<std::uint32_t>(right - left));
        }
      }
      texture->UnlockRect(0);
    }
    s->frameDirty[f] = false;
    s->uploadedFrame = f;
  }
  *uScale = s->uScale;
  *vScale = s->vScale;
  return 0;
}

}  // namespace qd::ui
