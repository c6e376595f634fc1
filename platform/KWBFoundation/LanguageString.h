#pragma once

#include <string>
#include <string_view>

namespace KWB {

// The user's text for a localisation key ("$$$/Area/Name=Default text"),
// as UTF-16, from the process localizer.
std::u16string GetLanguageString(std::string_view key);

}  // namespace KWB
