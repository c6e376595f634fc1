#pragma once

// Helpers the whole program uses, beside the text and path helpers of
// model/StringUtility.h.
#include <string>
#include <string_view>

#include "framework/math/Rect.h"
#include "model/StringUtility.h"
#include "yulcore/Utf16.h"

namespace yului::utility {
class ResourceManager;
class DrawbotImageResourceCache;
}  // namespace yului::utility

namespace kelvra::utility {

// (left x, top y, right x + width, bottom y + height).
constexpr qd::math::Rect RectFromOriginSize(float x, float y, float width, float height) {
  return {x, y, x + width, y + height};
}

// Opens a document, folder or web address with the desktop's handler; false
// when it could not be handed over.
bool ShellOpen(const std::u16string& target);

// The text of a localisation key, as kelvra::ui::Localize gives it.
yulcore::UTF16String LocalizeText(std::string_view key);

}  // namespace kelvra::utility

namespace kelvra::ui {

// The application's resource manager and picture cache, from the framework
// (null while there is no application object).
yului::utility::ResourceManager* GetAppResourceManager();
yului::utility::DrawbotImageResourceCache* GetDrawbotImageCache();

}  // namespace kelvra::ui
