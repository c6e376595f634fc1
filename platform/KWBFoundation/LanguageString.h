#pragma once

#include <string>
#include <string_view>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The user's text for a localisation key ("$$$/Area/Name=Default text"),
// as UTF-16, from the process localizer.
KWB_API std::u16string GetLanguageString(std::string_view key);

}  // namespace KWB
