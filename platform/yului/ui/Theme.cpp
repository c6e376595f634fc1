/*
 * Keeps colours as keyframes over brightness and computes the colour for the current brightness on
 * request. The getters first load the built-in theme resource, once, through KeyframeThemeParser,
 * which writes back through Clear and the setters. The state is guarded by one mutex that each
 * method takes for itself.
 */
#include "yului/ui/Theme.h"

#include <algorithm>
#include <memory>

#include "base/ResourceTable.h"
#include "yulcore/XmlParser.h"
#include "yului/ui/KeyframeThemeParser.h"
#include "yului/ui/UI_Node.h"
#include "yului/ui/UI_NodeManager.h"

namespace yului::ui {

// Never deleted, so it can still be used while other static objects are destroyed at exit.
Theme& Theme::Get() {
  static Theme* theme = new Theme;
  return *theme;
}

void Theme::EnsureLoaded() {
  {
    // The lock covers only the flag and is released before parsing, because the parser calls Clear
    // and the setters, which take it themselves.
    std::lock_guard lock(mutex_);
    if (loaded_) return;
    loaded_ = true;
  }
  std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find("xml", "YULColorThemesV2");
  if (bytes.empty()) return;
  KeyframeThemeParser parser(*this);
  std::unique_ptr<yulcore::xml::XmlParser> xml = yulcore::xml::GetParser(&parser);
  if (xml) xml->ParseBuffer(bytes.data(), bytes.size());
}

// Blends linearly between the two keyframes around the brightness. With red 0.2 at 0 and 0.6 at
// 0.5, brightness 0.25 gives t = 0.5 and red 0.4. Outside the range the nearest end is used, and
// an unknown colour is mid grey.
UI_Color Theme::GetColor(int id) {
  EnsureLoaded();
  std::lock_guard lock(mutex_);
  auto it = keyframes_.find(id);
  if (it == keyframes_.end() || it->second.empty()) return {0.5f, 0.5f, 0.5f, 1};
  const auto& frames = it->second;
  // A negative value stands for no brightness chosen; SetBrightness clamps to 0..1 and so cannot
  // produce it.
  float b = brightness_ < 0 ? defaultBrightness_ : brightness_;
  if (b <= frames.front().first) return frames.front().second;
  if (b >= frames.back().first) return frames.back().second;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (b <= frames[i].first) {
      const auto& [b0, c0] = frames[i - 1];
      const auto& [b1, c1] = frames[i];
      float t = b1 > b0 ? (b - b0) / (b1 - b0) : 0;
      return {c0.red + (c1.red - c0.red) * t, c0.green + (c1.green - c0.green) * t,
              c0.blue + (c1.blue - c0.blue) * t, c0.alpha + (c1.alpha - c0.alpha) * t};
    }
  }
  return frames.back().second;
}

void Theme::SetBrightness(float brightness) {
  std::lock_guard lock(mutex_);
  brightness_ = std::clamp(brightness, 0.f, 1.f);
}

float Theme::GetBrightness() {
  EnsureLoaded();
  std::lock_guard lock(mutex_);
  return brightness_ < 0 ? defaultBrightness_ : brightness_;
}

float Theme::GetDefaultBrightness() {
  EnsureLoaded();
  std::lock_guard lock(mutex_);
  return defaultBrightness_;
}

int Theme::GetIconType() {
  EnsureLoaded();
  std::lock_guard lock(mutex_);
  return iconType_;
}

// SetBrightness does not repaint, so this has to be called for open windows to show the change.
void Theme::NotifyThemeChanged() {
  for (UI_Node* window : UI_NodeManager::Get().GetWindows()) window->UI_Invalidate();
}

void Theme::Clear() {
  std::lock_guard lock(mutex_);
  // Marks the theme as loaded, so that one parsed directly into this object is not overwritten
  // later by the built-in resource.
  loaded_ = true;
  keyframes_.clear();
}

void Theme::SetKeyframe(int id, float brightness, const UI_Color& color) {
  std::lock_guard lock(mutex_);
  auto& frames = keyframes_[id];
  // Finds the first frame not below the new one, which keeps the list sorted as GetColor requires.
  // Adding 0.5 to frames at 0 and 1 inserts before 1; an equal brightness replaces the colour.
  auto it = std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first >= brightness; });
  if (it != frames.end() && it->first == brightness)
    it->second = color;
  else
    frames.insert(it, {brightness, color});
}

void Theme::SetDefaultBrightness(float brightness) {
  std::lock_guard lock(mutex_);
  defaultBrightness_ = std::clamp(brightness, 0.f, 1.f);
}

void Theme::SetIconType(int iconType) {
  std::lock_guard lock(mutex_);
  iconType_ = iconType;
}

bool Theme::Has(int id) {
  EnsureLoaded();
  std::lock_guard lock(mutex_);
  return keyframes_.count(id) != 0;
}

UI_Color GetColor(int id) { return Theme::Get().GetColor(id); }
float GetDefaultBrightness() { return Theme::Get().GetDefaultBrightness(); }
int GetIconType() { return Theme::Get().GetIconType(); }
std::u16string GetFontName(int) { return u"DejaVu Sans"; }

}  // namespace yului::ui
