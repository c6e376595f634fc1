/*
 * Picks the resource objects anew on each call: the application's when one exists, otherwise a
 * static fallback built on first use, so a pointer kept from earlier may differ.
 */
#include "zul/utility/Resources.h"

#include "zul/app/App.h"

namespace zul::utility {

yului::utility::ResourceManager* GetResourceManager() {
  if (app::App* app = app::App::GetApp()) return app->GetAppResourceManager();
  static yului::utility::OS_ResourceManager fallback;
  return &fallback;
}

yului::utility::DrawbotImageResourceCache* GetDrawbotImageCache() {
  if (app::App* app = app::App::GetApp()) return app->GetDrawbotImageCache();
  static yului::utility::DrawbotImageResourceCache fallback;
  return &fallback;
}

}  // namespace zul::utility
