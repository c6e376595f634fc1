#pragma once

#include <string>
#include <vector>

#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// A command's keyboard shortcuts as the user reads them ("Ctrl+Z, Delete"),
// hold mappings left out, in the key command manager's order.
std::u16string GetCommandShortcutList(zul::uisupport::CommandID command);
// The same, ready to append to a label or tooltip: " (Ctrl+Z)", or empty
// when the command has no shortcut.
std::u16string GetCommandShortcutText(zul::uisupport::CommandID command);
// The shortcuts of several commands, joined, as " (Space, Ctrl+Space)".
std::u16string GetCommandsShortcutText(const std::vector<zul::uisupport::CommandID>& commands);

}  // namespace kelvra::ui
