/*
 * Holds references to fonts and per-device font resources; each pointer in either list is one
 * reference, given back before that list is cleared.
 */
#include "mezzanine/ui/UIFontManager.h"

namespace qd::ui {

UIFontManager::~UIFontManager() {
  ReleaseFontDeviceResources();
  for (qd::RefCounted* f : fonts) f->Release();
  fonts.clear();
}

void UIFontManager::InitFonts(UITextureManager* owner, std::uint32_t format) {
  fontOwner = owner;
  fontsInitialised = true;
  fontFormat = format;
}

void UIFontManager::ReleaseFontDeviceResources() {
  for (qd::RefCounted* r : fontDeviceResources) r->Release();
  fontDeviceResources.clear();
}

}  // namespace qd::ui
