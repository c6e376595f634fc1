#pragma once

#include <cstdint>
#include <vector>

#include "d3d9/D3D9.h"
#include "framework/property/RefCounted.h"

namespace qd::ui {

class UITextureManager;

// The surface manager's font part. Nothing in the program adds fonts; it is
// initialised when the first surface registers and drops its per-device
// resources with each monitor's.
class UIFontManager {
 public:
  struct FontDescription {
    std::vector<char> name;
    std::vector<std::uint8_t> data;
  };

  UIFontManager() = default;
  ~UIFontManager();

  // Owner, flag, the texture format fonts are drawn in.
  void InitFonts(UITextureManager* owner, std::uint32_t format);
  // Every font drops its device resources; the per-device list is emptied.
  void ReleaseFontDeviceResources();

  UITextureManager* fontOwner = nullptr;
  bool fontsInitialised = false;
  std::uint32_t fontFormat = 0;
  std::vector<FontDescription> fontDescriptions;
  std::vector<qd::RefCounted*> fonts;
  std::vector<qd::RefCounted*> fontDeviceResources;
};

}  // namespace qd::ui
