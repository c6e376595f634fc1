#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "yului/ui/UI_Color.h"

namespace yului::ui {

// The colour theme: every theme colour number has key frames (a colour at a
// brightness from 0, darkest, to 1, lightest) and is interpolated at the
// theme's brightness. The toolkit's own "YULColorThemesV2" resource fills it
// on first use; the application may read that resource again through
// KeyframeThemeParser and set the brightness from its preferences.
class Theme {
 public:
  static Theme& Get();

  UI_Color GetColor(int id);
  void SetBrightness(float brightness);
  float GetBrightness();
  float GetDefaultBrightness();
  int GetIconType();

  // Repaints every window (after a change of brightness or colours).
  void NotifyThemeChanged();

  // Editing, used by the parser.
  void Clear();
  void SetKeyframe(int id, float brightness, const UI_Color& color);
  void SetDefaultBrightness(float brightness);
  void SetIconType(int iconType);
  bool Has(int id);

 private:
  Theme() = default;
  void EnsureLoaded();

  std::mutex mutex_;
  bool loaded_ = false;
  float brightness_ = -1;  // below 0: the default brightness
  float defaultBrightness_ = 0.25f;
  int iconType_ = 0;
  std::map<int, std::vector<std::pair<float, UI_Color>>> keyframes_;
};

// The colour of theme colour `id` at the current brightness; an unknown id
// gives a mid grey.
UI_Color GetColor(int id);
float GetDefaultBrightness();
// Which picture set buttons use: 0 selects the names without "_D".
int GetIconType();
// The font family for a kind of text (every kind uses DejaVu Sans here).
std::u16string GetFontName(int textKind);

}  // namespace yului::ui
