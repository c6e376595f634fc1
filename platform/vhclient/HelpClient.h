#pragma once

#include <cstdint>

extern "C" {

// Starts the help client for a product ("Kelvra_5.0") and UI locale.
std::int32_t InitializeVostrelHelpClient(const char* product, const char* uiLocale, std::int32_t flags);
void TerminateVostrelHelpClient();
// Opens the help page with that id; 0 when it was opened.
std::int32_t DisplayVostrelHelpClientPage(const char* pageId);
}
