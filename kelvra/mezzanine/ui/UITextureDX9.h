#pragma once

#include "mezzanine/ui/UITexture.h"

namespace qd::ui {

// A texture uploaded through Direct3D 9: plain textures into managed-pool
// textures, video frames into dynamic ones, in the device's format.
class UITextureDX9 : public UITexture {
 public:
  explicit UITextureDX9(UITextureManager* owner) : UITexture(owner) {}
  // Releases every Direct3D texture of every slot.
  ~UITextureDX9() override;

  void ReleaseDevice(d3d9::IDirect3DDevice9* device) override;
  std::int32_t Reallocate(std::uint32_t frames) override;
  d3d9::IDirect3DTexture9* GetD3DTexture(d3d9::IDirect3DDevice9* device) override;
  std::int32_t QueryExtra() override { return 0; }
  com::HRESULT Prepare(d3d9::IDirect3DDevice9* device, float* uScale, float* vScale) override;

 private:
  void ReleaseAll();
};

}  // namespace qd::ui
