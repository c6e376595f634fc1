#pragma once

#include <cstdint>
#include <string>

#include "ImporterSDK.h"

// The static answers of the MPEG importer: start-up and shut-down, its file
// types with their extensions, its sub-types.
namespace MpegReaderFormats {

std::int32_t Init(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t Shutdown(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t GetIndFormat(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);
std::int32_t GetSubTypeNames(ImporterStdParms* stdParms, std::intptr_t param1, std::intptr_t param2);

// The 'MPEG' type's extension list for a host application type: extensions
// each ended by a zero byte, the list by one more.
std::string BuildMpegExtensionList(std::int32_t applicationType);

// The default text of a localisation key ("$$$/path=text").
std::string Localized(const char* key);

}  // namespace MpegReaderFormats
