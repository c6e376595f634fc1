/*
 * Forwards opening a target, localising a key and finding the application's shared managers to the
 * modules that do the work.
 */
#include "Source/UI/Utility.h"

#include "model/Localize.h"
#include "shell/ShellOpener.h"
#include "zul/app/App.h"

namespace kelvra::utility {

bool ShellOpen(const std::u16string& target) { return shell::ShellOpener::Open(target); }

yulcore::UTF16String LocalizeText(std::string_view key) { return kelvra::ui::Localize(key); }

}  // namespace kelvra::utility

namespace kelvra::ui {

// Asks for the application object at each call and stores nothing, so an early null does not
// stick.
yului::utility::ResourceManager* GetAppResourceManager() {
  zul::app::App* app = zul::app::App::GetApp();
  return app != nullptr ? app->GetAppResourceManager() : nullptr;
}

yului::utility::DrawbotImageResourceCache* GetDrawbotImageCache() {
  zul::app::App* app = zul::app::App::GetApp();
  return app != nullptr ? app->GetDrawbotImageCache() : nullptr;
}

}  // namespace kelvra::ui
