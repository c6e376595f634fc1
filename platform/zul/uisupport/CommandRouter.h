#pragma once

#include <string>

#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

// Where commands from menus, keys and scripts go: the application installs
// itself, and routes each command along its chain (the focused panel, its
// frame, the application's handler, the framework).
class CommandRouter {
 public:
  virtual ~CommandRouter();
  // True when someone carried the command out.
  virtual bool ExecuteCommand(CommandID command) = 0;
  // Fills the state of a command (enabled, checked, menu text); true when
  // someone answered.
  virtual bool GetCommandState(CommandID command, bool& enabled, bool& checked, std::u16string& text) = 0;
  virtual void EndHoldCommand(CommandID command) = 0;

  // The installed router, or null.
  static CommandRouter* Get();
  static void Set(CommandRouter* router);
};

}  // namespace zul::uisupport
