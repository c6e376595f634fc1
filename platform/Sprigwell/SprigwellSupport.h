#pragma once

#include <cstdint>
#include <functional>

#include "ImporterSDK.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Sprigwell/MemoryResourceCache.h"

namespace QV {

// The suite registry. Plug-ins acquire suites by 8-bit name and version
// through the basic suite; the host registers them after Initialize.
class SprigwellSupport {
 public:
  // Counted: the registry runs from the first Initialize to the matching
  // last Shutdown, which forgets every suite.
  static void Initialize();
  static void Shutdown();
  static bool IsRunning();

  // 0 when registered (a second registration of a name and version replaces
  // the first); kNotRunning before Initialize, kBadArgument for a null name
  // or table. Two versions may share one table.
  static std::int32_t RegisterSuite(const char* name, std::int32_t version, const void* table);
  // Takes a suite back: 0 when `table` was registered under the name and
  // version (a later registration's table stays), else kUnknownSuite.
  static std::int32_t UnregisterSuite(const char* name, std::int32_t version, const void* table);

  // The basic suite handed to plug-ins (its address never changes).
  static const CvBasicSuite* GetBasicSuite();

  // The memory budget; empty while the registry does not run.
  static KWB::InterfaceRef<MemoryResourceCache> GetMemoryResourceCache();

  static constexpr std::int32_t kNotRunning = static_cast<std::int32_t>(0x80000003u);
  static constexpr std::int32_t kBadArgument = static_cast<std::int32_t>(0x80000001u);
  static constexpr std::int32_t kUnknownSuite = static_cast<std::int32_t>(0x80000002u);
};

// The application's active sequence and its current time in ticks: empty
// and untouched unless the application installed a hook.
void GetActiveSequenceAndTime(KWB::InterfaceRef<KWB::KWBUnknown>* sequence, std::int64_t* time);
using ActiveSequenceHook = std::function<void(KWB::InterfaceRef<KWB::KWBUnknown>*, std::int64_t*)>;
// Null removes the hook.
void SetActiveSequenceHook(ActiveSequenceHook hook);

}  // namespace QV
