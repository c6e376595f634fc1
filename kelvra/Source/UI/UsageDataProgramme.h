#pragma once

#include <cstdint>
#include <string>

namespace kelvra::ui {

// The wrapper of the usage-data programme, an outside library loaded by name
// at run time ("libVostrelPIP.so" in the program's folder, or in the folder
// given). The programme starts only with the user's consent: never when the
// user opted out (HKCU "Software\Vostrel\CommonFiles\Usage\<subkey>" DWORD
// "OptIn" 0) or the machine's policy disables it (HKLM
// "SOFTWARE\Policies\Vostrel\VPIP" DWORD "enabled" 0); with consent mode 1
// only after an explicit opt-in ("OptIn" 1), with mode 2 unless the user
// opted out. A start without consent is kept as pending, and the consent
// dialog of the Help menu starts it then. UI thread only.

// Results of StartUsageDataProgramme.
enum UsageStartResult : std::int32_t {
  kUsageStarted = 0,  // started, or pending the user's consent
  kUsageNoLibrary = -1,
  kUsageNoProgramFolder = -2,
  kUsageBadFolder = -3,
  kUsageNoProductCode = -4,
  kUsageNoProductName = -5,
};

std::int32_t StartUsageDataProgramme(const char16_t* productCode, const char16_t* productName,
                                     const char16_t* version, const char16_t* extra, const char16_t* locale,
                                     std::int32_t consentMode, void* owner, const char* libraryFolderUTF8,
                                     const char* subkey);
// The programme's log handle while it runs, else null.
void* GetUsageLogHandle();
// Shows the programme's consent dialog over `owner` (a pending start is
// made first); 0, or -1 when the library could not be loaded.
std::int32_t ShowUsageDataDialog(void* owner);
// Ends the programme and unloads the library; safe to call again.
void StopUsageDataProgramme();
// Whether the library is loaded now.
bool IsUsageLibraryLoaded();

// The folder of the running program, with a trailing "/"; false when it
// cannot be found.
bool GetProgramFolder(std::u16string& folder);

}  // namespace kelvra::ui
