#pragma once

#include <string_view>

#include "yulcore/Utf16.h"

namespace kelvra::ui {

// The text of a localisation key ("$$$/Area/Name=Default text") from the
// process localizer (yulcore::config::Localizer, which the application
// replaces by its dictionary-reading one at start-up).
yulcore::UTF16String Localize(std::string_view key);

}  // namespace kelvra::ui
