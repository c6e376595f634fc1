/*
 * Chooses the resource manager for layouts on each call, so a framework manager installed later
 * replaces the fallback.
 */
#include "Source/UI/LayoutNodes.h"

#include "zul/utility/Resources.h"

namespace kelvra::ui {

yului::utility::ResourceManager* GetLayoutResources() {
  static yului::utility::OS_ResourceManager builtIn;
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  return resources != nullptr ? resources : &builtIn;
}

}  // namespace kelvra::ui
