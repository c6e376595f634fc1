#include "Source/UI/Utility.h"

#include "model/Localize.h"
#include "shell/ShellOpener.h"

namespace kelvra::utility {

bool ShellOpen(const std::u16string& target) { return shell::ShellOpener::Open(target); }

yulcore::UTF16String LocalizeText(std::string_view key) { return kelvra::ui::Localize(key); }

}  // namespace kelvra::utility
