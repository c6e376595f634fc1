#pragma once

#include <cstdint>
#include <functional>

namespace kelvra::ui {

// Opens a page of the program's help by its id ("ID_HELP_AIMWELL") through
// the help client; the help client's result.
std::int32_t DisplayHelpPage(const char* pageId);

// Puts another opener in the help client's place (tests watch which pages
// open); an empty function brings the help client back.
using HelpPageOpener = std::function<std::int32_t(const char* pageId)>;
void SetHelpPageOpener(HelpPageOpener opener);

}  // namespace kelvra::ui
