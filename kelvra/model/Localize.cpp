/*
 * Asks whichever localizer is installed at the time of the call.
 */
#include "model/Localize.h"

#include "yulcore/Localizer.h"

namespace kelvra::ui {

yulcore::UTF16String Localize(std::string_view key) { return yulcore::config::Localizer::Get()->Lookup(key); }

}  // namespace kelvra::ui
