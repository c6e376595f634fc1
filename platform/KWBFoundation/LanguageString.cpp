/*
 * Fetches the user's text by handing the key to yulcore's localizer.
 */
#include "KWBFoundation/LanguageString.h"

#include "yulcore/Localizer.h"

namespace KWB {

std::u16string GetLanguageString(std::string_view key) { return yulcore::config::Localize(key); }

}  // namespace KWB
