#pragma once

#include <cstdint>
#include <string>

#include "ImporterSDK.h"

namespace QV {

// Runs before every plug-in call but those of the load sequence: 0 makes the
// call, any other answer is the call's result and the plug-in is not called.
// The product answers 0; tests install a hook.
class ModuleStressTester {
 public:
  using Hook = std::int32_t (*)(std::int32_t selector, std::int32_t stressType, std::int32_t value,
                                void* context);
  static std::int32_t DoStressTest(std::int32_t selector, std::int32_t stressType, std::int32_t value);
  // Null removes the hook.
  static void SetHook(Hook hook, void* context);
};

// Decides what a fault inside a plug-in call comes to: 1 runs the caller's
// handler (the call fails with its fault value), 0 passes the fault on (the
// process dies of it). The product answers 1; tests install a hook.
using PluginExceptionFilterHook = int (*)(std::uint32_t code, const std::u16string& kind,
                                          const std::u16string& title, void* context);
int FilterWin32ExceptionThrownWhileCallingPlugin(std::uint32_t code, const std::u16string& kind,
                                                 const std::u16string& title);
void SetPluginExceptionFilterHook(PluginExceptionFilterHook hook, void* context);

// One guarded call of a classic entry point: `faultValue` when a fault
// inside it was handled by the filter (asked with `kind` and `title`).
std::int32_t CallImportEntryGuarded(xImportEntryFunc entry, std::int32_t selector, void* stdParms,
                                    std::intptr_t param1, std::intptr_t param2, const std::u16string& kind,
                                    const std::u16string& title, std::int32_t faultValue);

}  // namespace QV
