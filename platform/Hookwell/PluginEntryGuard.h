#pragma once

#include <cstdint>
#include <string>

namespace QV {

// A plug-in entry of the classic form (selector, standard parameters, two
// parameters), shared by the importer and player protocols.
using PluginEntryFunc = std::int32_t (*)(std::int32_t selector, void* stdParms, std::intptr_t param1,
                                         std::intptr_t param2);

// One guarded call: true and the plug-in's answer in `*result`, or false
// when a fault inside the call was handled by the exception filter (asked
// with `kind` and `title`), so callers can tell a fault from any answer.
bool CallPluginEntryGuarded(PluginEntryFunc entry, std::int32_t selector, void* stdParms,
                            std::intptr_t param1, std::intptr_t param2, const std::u16string& kind,
                            const std::u16string& title, std::int32_t* result);

}  // namespace QV
