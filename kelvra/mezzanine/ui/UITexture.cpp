/*
 * Holds the pixels of a UI texture in system memory and tracks, per Direct3D device, what has
 * changed since that device's copy was made. A plain texture gets one image from Init and is
 * edited between a lock call and Unlock, which marks a dirty rectangle in the device slots. A
 * video texture gets no pixels from Init; ConfigureVideo allocates a ring of frames,
 * BeginFrameWrite hands out the next one and MarkFrameDirty then flags it. pixelLock guards the
 * pixels and the slots.
 */
#include "mezzanine/ui/UITexture.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/MonitorList.h"
#include "framework/os/Memory.h"
#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UITextureManager.h"
#include "picture/PixelFormat.h"

namespace qd::ui {

namespace fmt = qd::bitmap::fmt;

UITexture::UITexture(UITextureManager* o) : qd::RefCounted(1), owner(o) {}

UITexture::~UITexture() {
  if (owner) owner->RemoveTexture(this);
  FreePixels();
}

void UITexture::FreePixels() {
  if (pixels) qd::os::VirtualRelease(pixels);
  pixels = nullptr;
}

// Zero and one both give 1, and doubling stops once kMaxSide is reached.
std::uint32_t UITexture::NextPow2(std::uint32_t n) {
  std::uint32_t p = 1;
  while (p < n && p < kMaxSide) p <<= 1;
  return p;
}

// An existing entry wins over a free one, so a device never takes two slots. Null means the device
// is unknown or, with take set, that the table is full. Taking a slot sets only its device, so
// dirty marks made while it was free survive.
UITexture::DeviceSlot* UITexture::SlotFor(d3d9::IDirect3DDevice9* device, bool take) {
  for (DeviceSlot& s : deviceSlots)
    if (s.device == device) return &s;
  if (!take) return nullptr;
  for (DeviceSlot& s : deviceSlots)
    if (s.device == nullptr) {
      s.device = device;
      return &s;
    }
  return nullptr;
}

void UITexture::ForgetSlot(d3d9::IDirect3DDevice9* device) {
  qd::os::CriticalSectionLock l(pixelLock);
  if (DeviceSlot* s = SlotFor(device, false)) *s = DeviceSlot{};
}

// Widened before multiplying so the product is not cut to 32 bits.
std::size_t UITexture::FrameBytes() const { return static_cast<std::size_t>(pitch) * height; }

std::int32_t UITexture::Init(std::uint32_t w, std::uint32_t h, std::uint32_t f, std::uint32_t m) {
  // Zero here means no device limit is applied, leaving kMaxSide as the only bound.
  const std::uint32_t deviceMax = owner ? owner->MaxTextureSide() : 0;
  if (w > kMaxSide || h > kMaxSide || (deviceMax != 0 && (w > deviceMax || h > deviceMax))) return -1;
  width = w;
  height = h;
  format = f;
  mode = m;
  bytesPerPixel = qd::bitmap::BytesPerPixel(f);
  FreePixels();
  if (m != kPlain) {
    pitch = 0;
    return 0;
  }
  if (w == 0 || h == 0 || bytesPerPixel == 0) return -1;
  // Rows are padded to 16 bytes: 101 pixels of 4 bytes are 404 bytes, stored as 416. The 64-bit
  // arithmetic lets the range check below see the true size before it is narrowed.
  const std::uint64_t rowBytes = (std::uint64_t{w} * bytesPerPixel + 15) & ~std::uint64_t{15};
  const std::uint64_t bytes = rowBytes * NextPow2(h);
  if (rowBytes > std::numeric_limits<std::uint32_t>::max() ||
      bytes > std::numeric_limits<std::size_t>::max() / 2)
    return -1;
  pitch = static_cast<std::uint32_t>(rowBytes);
  pixels = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(static_cast<std::size_t>(bytes)));
  return pixels ? 0 : -1;
}

void UITexture::InvalidateDevice(d3d9::IDirect3DDevice9* device) {
  ReleaseDevice(device);
  qd::os::CriticalSectionLock l(pixelLock);
  if (DeviceSlot* s = SlotFor(device, false)) {
    // The whole image is marked, since nothing of it remains valid for this device.
    s->frameDirty[0] = true;
    s->dirty[0] = 0, s->dirty[1] = 0;
    s->dirty[2] = static_cast<float>(width), s->dirty[3] = static_cast<float>(height);
  }
}

std::int32_t UITexture::Reallocate(std::uint32_t frames) {
  FreePixels();
  // Needs pitch and height already set. The size is rounded up to 4096 bytes and one extra block
  // is added, while BeginFrameWrite steps by the unrounded FrameBytes, so the ring always fits.
  const std::size_t block = (FrameBytes() + 4095) / 4096 * 4096;
  if (block == 0) return 0;
  pixels = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(block * (frames + 1)));
  return pixels ? 0 : -1;
}

// Returns with pixelLock held; the caller ends the access with Unlock.
std::uint8_t* UITexture::Lock(std::int32_t* outPitch, bool markDirty) {
  pixelLock.Lock();
  if (outPitch) *outPitch = static_cast<std::int32_t>(pitch);
  if (markDirty) {
    for (DeviceSlot& s : deviceSlots) {
      s.frameDirty[0] = true;
      s.dirty[0] = 0, s.dirty[1] = 0;
      s.dirty[2] = static_cast<float>(width), s.dirty[3] = static_cast<float>(height);
    }
  }
  return pixels;
}

// The rectangle is rounded, then clipped to the image: {-3.2, 4.6, 50.4, 20} on a 40 by 30 texture
// becomes {0, 5, 40, 20}. With a pitch of 160 the result points 800 bytes in. A null return leaves
// the lock untaken, so Unlock must follow only a non-null one.
std::uint8_t* UITexture::LockRect(const float rect[4], bool markDirty, std::int32_t* outPitch) {
  if (mode != kPlain || pixels == nullptr) return nullptr;
  const float l = std::max(std::round(rect[0]), 0.0f), t = std::max(std::round(rect[1]), 0.0f);
  const float r = std::min(std::round(rect[2]), static_cast<float>(width));
  const float b = std::min(std::round(rect[3]), static_cast<float>(height));
  // Written as a negation so that NaN edges are rejected along with empty rectangles.
  if (!(l < r && t < b)) return nullptr;
  pixelLock.Lock();
  if (outPitch) *outPitch = static_cast<std::int32_t>(pitch);
  if (markDirty) {
    for (DeviceSlot& s : deviceSlots) {
      // A clean slot takes the new rectangle; a dirty one grows to cover both, so {0, 0, 10, 10}
      // and {20, 5, 30, 15} become {0, 0, 30, 15}.
      if (!s.frameDirty[0]) {
        s.dirty[0] = l, s.dirty[1] = t, s.dirty[2] = r, s.dirty[3] = b;
      } else {
        s.dirty[0] = std::min(s.dirty[0], l), s.dirty[1] = std::min(s.dirty[1], t);
        s.dirty[2] = std::max(s.dirty[2], r), s.dirty[3] = std::max(s.dirty[3], b);
      }
      s.frameDirty[0] = true;
    }
  }
  return pixels + static_cast<std::size_t>(t) * pitch + static_cast<std::size_t>(l) * bytesPerPixel;
}

void UITexture::Unlock() { pixelLock.Unlock(); }

namespace {

void Describe(bitmap::bitmap_t* d, std::uint32_t w, std::uint32_t h, std::uint32_t bpp, std::uint32_t format,
              std::int32_t pitch, std::uint8_t* p) {
  d->width = w;
  d->height = h;
  d->rowBytes[0] = pitch;
  d->bytesPerPixel = static_cast<std::uint16_t>(bpp);
  // The descriptor only borrows the texture's pixels.
  d->flags = bitmap::bitmap_t::kNotOwned;
  d->fourcc = format;
  d->planes[0] = p;
}

}  // namespace

bool UITexture::LockFrame(bitmap::bitmap_t* descriptor, bool markDirty) {
  if (mode != kPlain) return false;
  std::int32_t p = 0;
  std::uint8_t* px = Lock(&p, markDirty);
  Describe(descriptor, width, height, bytesPerPixel, format, p, px);
  return px != nullptr;
}

bool UITexture::LockFrameRect(const float rect[4], bitmap::bitmap_t* descriptor, bool markDirty) {
  if (mode != kPlain) return false;
  std::int32_t p = 0;
  std::uint8_t* px = LockRect(rect, markDirty, &p);
  if (px == nullptr) return false;
  // Must match the rounding and clipping in LockRect, or the described size would not fit the
  // returned pointer.
  const float l = std::max(std::round(rect[0]), 0.0f), t = std::max(std::round(rect[1]), 0.0f);
  const float r = std::min(std::round(rect[2]), static_cast<float>(width));
  const float b = std::min(std::round(rect[3]), static_cast<float>(height));
  Describe(descriptor, static_cast<std::uint32_t>(r - l), static_cast<std::uint32_t>(b - t), bytesPerPixel,
           format, p, px);
  return true;
}

UISubTexture* UITexture::CreateSubTexture(const float rect[4]) { return new UISubTexture(this, rect); }

void UITexture::ConfigureVideo(std::uint32_t w, std::uint32_t h, std::uint32_t f, std::uintptr_t mon,
                               std::uint32_t frames) {
  if (mode != kVideo) return;
  if (mon == 0) {
    const auto monitors = base::QueryMonitors();
    if (!monitors.empty()) mon = monitors[0].handle;
  }
  frames = std::clamp<std::uint32_t>(frames, 3, kMaxFrames);
  // Converted before the comparison below, so repeating a request with the same source format
  // counts as unchanged and keeps the ring.
  switch (f) {
    case fmt::UYVY:
    case fmt::QD40:
    case fmt::QD41:
    case fmt::QD42:
    case fmt::QD44:
      f = fmt::YUY2;
      break;
    case fmt::UYV7:
    case fmt::QD50:
    case fmt::QD51:
    case fmt::QD52:
    case fmt::QD54:
      f = fmt::U709;
      break;
    default:
      break;
  }
  if (mon == monitor && frames == ringSize && w == width && h == height && f == format) return;
  if (w > kMaxSide || h > kMaxSide) return;
  qd::os::CriticalSectionLock l(pixelLock);
  monitor = mon;
  ringSize = frames;
  width = w;
  height = h;
  format = f;
  writeIndex = lastWritten = 0;
  // A smaller ring can leave the displayed index past its end.
  if (displayIndex >= static_cast<std::int32_t>(ringSize)) displayIndex = 0;
  bytesPerPixel = qd::bitmap::BytesPerPixel(f);
  pitch = (width * bytesPerPixel + 15) & ~15u;
  Reallocate(frames);
}

// Hands out the frame at writeIndex and advances, wrapping at ringSize: with three frames the
// results run 0, 1, 2, 0.
std::int32_t UITexture::BeginFrameWrite(bitmap::bitmap_t* descriptor) {
  if (mode != kVideo || ringSize < 2) return -1;
  qd::os::CriticalSectionLock l(pixelLock);
  if (pixels == nullptr) return -1;
  lastWritten = writeIndex;
  writeIndex = (writeIndex + 1) % static_cast<std::int32_t>(ringSize);
  Describe(descriptor, width, height, bytesPerPixel, format, static_cast<std::int32_t>(pitch),
           pixels + static_cast<std::size_t>(lastWritten) * FrameBytes());
  return lastWritten;
}

// Flags the frame last handed out, so call it before the next BeginFrameWrite moves lastWritten.
void UITexture::MarkFrameDirty() {
  qd::os::CriticalSectionLock l(pixelLock);
  for (DeviceSlot& s : deviceSlots)
    if (s.device) s.frameDirty[lastWritten] = true;
}

// Out-of-range indices are ignored and the current frame stays displayed.
void UITexture::SetDisplayIndex(std::int32_t index) {
  if (index != displayIndex && index >= 0 && index < static_cast<std::int32_t>(ringSize))
    displayIndex = index;
}

}  // namespace qd::ui
