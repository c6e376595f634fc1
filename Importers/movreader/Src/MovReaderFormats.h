#pragma once

#include <cstdint>

#include "ImporterSDK.h"

// The QuickTime importer's start-up and its file types: the static handlers
// of Init, Shutdown, GetIndFormat and GetSubTypeNames.
namespace MovReaderFormats {

std::int32_t Init(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t Shutdown(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t GetIndFormat(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t GetSubTypeNames(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);

// Whether the QuickTime server can be used: a client made at Init that
// says it is available.
bool ServerAvailable();

}  // namespace MovReaderFormats
