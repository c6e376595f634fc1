#pragma once

#include <cstdint>

// The entry points of the usage-data programme's library, which the program
// loads at run time. Texts with "W" are UTF-16; the owner is the node of the
// window that the consent box belongs to (null for none).
extern "C" {

std::int32_t VostrelPIPInitializeW(const char16_t* productCode, const char16_t* productName,
                                   const char16_t* version, const char16_t* extra, const char16_t* locale,
                                   std::int32_t consentMode, void* owner, const char16_t* libraryFolder,
                                   const char* subkey);
std::int32_t VostrelPIPSetProductDisplayNameW(std::int32_t count, const char16_t* const* names);
std::int32_t VostrelPIPTerminate();
void* VostrelPIPGetLogHandle();
std::int32_t VostrelPIPDisplayOptInOutDialog(void* owner);
std::int32_t VostrelPIPEnableCrashDetection(bool enable);
}

// Their types, as the program binds them by name.
using VostrelPIPInitializeWFn = decltype(&VostrelPIPInitializeW);
using VostrelPIPSetProductDisplayNameWFn = decltype(&VostrelPIPSetProductDisplayNameW);
using VostrelPIPTerminateFn = decltype(&VostrelPIPTerminate);
using VostrelPIPGetLogHandleFn = decltype(&VostrelPIPGetLogHandle);
using VostrelPIPDisplayOptInOutDialogFn = decltype(&VostrelPIPDisplayOptInOutDialog);
using VostrelPIPEnableCrashDetectionFn = decltype(&VostrelPIPEnableCrashDetection);
