#pragma once

#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"

namespace zul::utility {

// The application's resource manager and picture cache (the framework's own
// while no application exists).
yului::utility::ResourceManager* GetResourceManager();
yului::utility::DrawbotImageResourceCache* GetDrawbotImageCache();

}  // namespace zul::utility
