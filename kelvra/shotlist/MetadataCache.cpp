#include "shotlist/MetadataCache.h"

#include "Source/UI/App.h"
#include "shell/Dir.h"
#include "yulcore/Utf16.h"
#include "yulcore/utility/FileUtils.h"

namespace kelvra::ui {

namespace {

std::u16string WithSeparator(std::u16string path) {
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

}  // namespace

std::u16string MetadataCache::GetDisplaySettingsPath() {
  const std::u16string prefs = yulcore::filesupport::Dir::PrefDir().FullPath();
  App* app = App::Get();
  const std::string locale = app && !app->GetUILocale().empty() ? app->GetUILocale() : "en_US";
  std::u16string path =
      WithSeparator(WithSeparator(prefs) + u"MetadataDisplaySettings") + yulcore::ToUTF16(locale);
  if (!yulcore::utility::FileUtils::EnsureDirectoryExists(path)) path = prefs;
  return WithSeparator(path);
}

}  // namespace kelvra::ui
