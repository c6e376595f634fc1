#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Hookwell/PluginInterfaces.h"
#include "com/Guid.h"

namespace QV {

// Offers every plug-in found to the factory registered under `id` (and to
// every other one). A second registration under one id replaces the first.
// 0, or negative for an empty factory.
std::int32_t RegisterPluginModuleFactory(const com::GUID& id,
                                         const KWB::InterfaceRef<IPluginModuleFactory>& factory);

// The plug-in support library: finds the plug-in files, offers them to the
// factories and keeps the modules made of them.
//
// Discovery: every "*.cvm" file below base::PluginsDir(), sub-folders
// included, in path order. A plug-in whose cache entry (HKCU
// "Software\Vostrel\Kelvra\5.0\PluginCache") matches its path, size and
// modification time and was cacheable goes to the factory the entry names
// (slot 4), whose module restores itself from the entry without loading the
// plug-in. Every other plug-in is offered to every factory (slot 5), the
// highest score takes it, and the module fills its entry. The hive is read
// once per start and written once at the end of a start that changed
// entries; a write that fails keeps the old entries.
//
// Factories, modules and the about-dialog station are called outside
// Hookwell's lock.
namespace Hookwell {

void Initialize();
// 0, or negative when Hookwell is not initialised.
std::int32_t LoadAllPlugins();
// Forgets the factories, modules and plug-ins. A plug-in object lives on
// while a module holds it, and plug-in code stays mapped.
void Shutdown();

// What the last LoadAllPlugins found, in path order.
std::vector<KWB::InterfaceRef<IPlugin>> Plugins();
std::vector<KWB::InterfaceRef<IPluginModule>> Modules();

struct LoadCounts {
  int found = 0;     // plug-in files
  int restored = 0;  // modules restored from their cache entries
  int scanned = 0;   // plug-ins offered to the factories
  int taken = 0;     // scanned plug-ins that a factory's module took
  bool cacheWritten = false;
  std::int32_t cacheWriteResult = 0;
};
LoadCounts LastLoadCounts();

// The cache's key below HKCU.
inline constexpr char16_t kPluginCacheKey[] = u"Software\\Vostrel\\Kelvra\\5.0\\PluginCache";

}  // namespace Hookwell
}  // namespace QV
