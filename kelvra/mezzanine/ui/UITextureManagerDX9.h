#pragma once

#include "mezzanine/ui/UITextureManager.h"

namespace qd::ui {

// The texture manager of the Direct3D 9 surface manager: a table of up to 16
// devices with the texture format each prefers and its largest texture.
class UITextureManagerDX9 : public virtual UITextureManager {
 public:
  static constexpr int kDevices = 16;
  struct DeviceEntry {
    d3d9::IDirect3DDevice9* device = nullptr;  // null: free; never freed once taken
    std::uint32_t format = 0;
    std::uint32_t maxWidth = 0, maxHeight = 0;
  };

  UITexture* CreateTextureObject() override;
  // Records the device (a 17th distinct device is refused with E_FAIL).
  com::HRESULT AddDevice(d3d9::IDirect3DDevice9* device, std::uint32_t format) override;
  std::uint32_t GetTextureFormat(d3d9::IDirect3DDevice9* device, std::uint32_t requested) override;
  std::uint32_t MaxTextureSide() override;

  DeviceEntry deviceEntries[kDevices];
};

}  // namespace qd::ui
