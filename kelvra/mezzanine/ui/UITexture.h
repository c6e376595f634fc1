#pragma once

#include <cstdint>
#include <string>

#include "d3d9/D3D9.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCounted.h"
#include "picture/Bitmap.h"

namespace qd::ui {

class UITextureManager;
class UISubTexture;

// A picture that reaches the devices as Direct3D textures: its pixels live in
// system memory (one image, or a ring of video frames) and are uploaded to
// each device that draws it, lazily, only where they changed. Up to 16 devices
// each get a slot of their own.
class UITexture : public qd::RefCounted {
 public:
  static constexpr int kDeviceSlots = 16;
  static constexpr int kMaxFrames = 16;
  static constexpr std::uint32_t kMaxSide = 32768;
  enum Mode : std::uint32_t { kPlain = 0, kVideo = 1, kRenderTarget = 2 };

  struct DeviceSlot {
    d3d9::IDirect3DDevice9* device = nullptr;  // null: free; kept once taken
    d3d9::IDirect3DTexture9* textures[kMaxFrames] = {};
    // Video rings: the ring frame whose pixels the slot's one Direct3D
    // texture holds (-1: none yet).
    std::int32_t uploadedFrame = -1;
    std::uint32_t d3dFormat = 0;
    float dirty[4] = {};  // left, top, right, bottom (exclusive)
    bool frameDirty[kMaxFrames] = {};
    float uScale = 1.0f, vScale = 1.0f;
    std::uint32_t allocWidth = 0, allocHeight = 0;
  };

  // Reference count 1, created by its manager (CreateTextureObject).
  explicit UITexture(UITextureManager* owner);
  // Leaves the manager's chain and frees the pixels.
  ~UITexture() override;

  // Drops the Direct3D textures of that device's slot.
  virtual void ReleaseDevice(d3d9::IDirect3DDevice9* device) = 0;
  // ReleaseDevice, then the whole image of frame 0 is dirty for that device.
  virtual void InvalidateDevice(d3d9::IDirect3DDevice9* device);
  // Frees the pixels and allocates frames + 1 blocks of a frame's size; 0 or
  // -1 when the memory cannot be had.
  virtual std::int32_t Reallocate(std::uint32_t frames);
  // That device's texture of the frame shown, or null.
  virtual d3d9::IDirect3DTexture9* GetD3DTexture(d3d9::IDirect3DDevice9* device) = 0;
  // A query nothing asks; the Direct3D 9 texture answers 0.
  virtual std::int32_t QueryExtra() = 0;
  // Takes the pixel lock (Unlock leaves it) and returns the pixels; with
  // `markDirty` the whole image is dirty on every device.
  virtual std::uint8_t* Lock(std::int32_t* pitch, bool markDirty);
  // The pixel at the rectangle's top-left corner, the rectangle clipped to
  // the image; null (and no lock taken) for a texture that is not plain or
  // when nothing of the rectangle is left. With `markDirty` the rectangle is
  // added to every slot's dirty area.
  virtual std::uint8_t* LockRect(const float rect[4], bool markDirty, std::int32_t* pitch);
  // Makes or refreshes the device's texture of the frame shown and reports the
  // texture-coordinate scales; called whenever a stage binds the texture.
  virtual com::HRESULT Prepare(d3d9::IDirect3DDevice9* device, float* uScale, float* vScale) = 0;

  // 0, or -1 when the size or format cannot be held: a side of 0 or above
  // 32768 or above the largest texture of the devices known so far, a byte
  // count that does not fit, or pixels that cannot be allocated.
  std::int32_t Init(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uint32_t mode);
  void Unlock();
  bool LockFrame(bitmap::bitmap_t* descriptor, bool markDirty);
  bool LockFrameRect(const float rect[4], bitmap::bitmap_t* descriptor, bool markDirty);
  // A new sub-texture over `rect` (texture pixels); it holds this texture.
  UISubTexture* CreateSubTexture(const float rect[4]);

  // Video rings. `monitor` 0 means the first monitor; frames are clamped to
  // 3..16; the same values again change nothing.
  void ConfigureVideo(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uintptr_t monitor,
                      std::uint32_t frames);
  // Describes the next frame to write and returns its index; -1 for a texture
  // that is not a video ring of at least two frames.
  std::int32_t BeginFrameWrite(bitmap::bitmap_t* descriptor);
  // The frame handed out last is dirty on every device.
  void MarkFrameDirty();
  void SetDisplayIndex(std::int32_t index);

  // A device has gone: after ReleaseDevice its slot becomes free for another.
  void ForgetSlot(d3d9::IDirect3DDevice9* device);

  // The smallest of 1, 2, 4 ... 32768 that is at least n.
  static std::uint32_t NextPow2(std::uint32_t n);

  UITextureManager* owner;
  UITexture* next = nullptr;
  qd::os::CriticalSection lock;       // created, never taken
  qd::os::CriticalSection pixelLock;  // pixels, dirty state, slots
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0, height = 0, format = 0, bytesPerPixel = 0, pitch = 0;
  std::uint32_t mode = kPlain;
  std::uint32_t ringSize = 0;
  std::int32_t displayIndex = 0, writeIndex = 0, lastWritten = 0;
  std::uintptr_t monitor = 0;
  std::u16string name;
  DeviceSlot deviceSlots[kDeviceSlots];

 protected:
  // The slot of a device, or the first free one taken for it; null when all
  // 16 belong to other devices.
  DeviceSlot* SlotFor(d3d9::IDirect3DDevice9* device, bool take);
  std::size_t FrameBytes() const;
  void FreePixels();
};

}  // namespace qd::ui
