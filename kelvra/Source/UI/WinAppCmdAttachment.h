#pragma once

#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// The program's own command: 105 ("Exit") ends the event loop; it is always
// enabled. Every other command is left to the others.
class WinAppCmdAttachment : public zul::uisupport::CommandAttachment {
 public:
  static constexpr zul::uisupport::CommandID kExit = 105;

  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;
};

}  // namespace kelvra::ui
