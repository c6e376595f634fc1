#pragma once

#include <cstdint>

#include "d3d9/D3D9.h"
#include "framework/os/CriticalSection.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "picture/Bitmap.h"

namespace qd::ui {

class UITexture;

// Creates textures (blank, from a bitmap, or loaded from a file with a name
// cache) and keeps them in a chain, so that a device's loss or removal reaches
// all of them.
class UITextureManager {
 public:
  // Creates the image I/O manager by class id (null when its classes are not
  // registered yet; the first load after they are makes it).
  UITextureManager();
  virtual UITexture* CreateTextureObject() = 0;
  virtual ~UITextureManager();
  UITextureManager(const UITextureManager&) = delete;
  UITextureManager& operator=(const UITextureManager&) = delete;

  virtual com::HRESULT AddDevice(d3d9::IDirect3DDevice9* device, std::uint32_t format) = 0;
  virtual std::uint32_t GetTextureFormat(d3d9::IDirect3DDevice9* device, std::uint32_t requested) = 0;
  virtual bool NonPow2Allowed() { return false; }
  virtual d3d9::IDirect3DDevice9* GetMonitorDevice(std::uintptr_t monitor) = 0;
  // The largest texture side every known device takes; 0 while none is known.
  virtual std::uint32_t MaxTextureSide() { return 0; }

  // The first format of the list (null or empty: format 0) a texture of this
  // size can be made with, linked into the chain; null when none.
  UITexture* CreateTexture(std::uint32_t width, std::uint32_t height, const std::uint32_t* formats,
                           std::uint32_t count, std::uint32_t mode);
  // A plain texture with the bitmap's pixels (`format` 0: the bitmap's);
  // bitmaps wider or taller than 1024 are halved first.
  UITexture* CreateTextureFromBitmap(const bitmap::bitmap_t& bitmap, std::uint32_t format);
  // A picture file (or "res://" resource) as a plain texture (`format` 0:
  // A8R8G8B8); a path loaded before (in any letter case) gives the same
  // texture with one more reference. Null when it does not open or decode.
  UITexture* LoadTexture(const char16_t* path, std::uint32_t format);
  void RemoveTexture(UITexture* texture);
  // The image I/O manager, made now if the codecs were registered after this
  // manager (the program's first windows come before them); null while they
  // are not.
  qd::imageio::IImageIOManager* ImageIO();
  // A device goes away: every texture drops its textures of it and frees its slot.
  void ForgetDevice(d3d9::IDirect3DDevice9* device);
  // A device is reset: every texture is made and uploaded again at its next draw.
  void ReleaseDeviceTextures(d3d9::IDirect3DDevice9* device);

  UITexture* textures = nullptr;
  qd::imageio::IImageIOManager* imageIO = nullptr;
  qd::os::CriticalSection lock;
};

}  // namespace qd::ui
