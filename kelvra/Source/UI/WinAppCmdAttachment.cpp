/*
 * Carries out and enables the Exit command, returning false for every other id.
 */
#include "Source/UI/WinAppCmdAttachment.h"

#include "zul/app/App.h"

namespace kelvra::ui {

bool WinAppCmdAttachment::DoCommand(zul::uisupport::CommandID command) {
  if (command != kExit) return false;
  // With no application there is no loop to end, yet the command counts as handled.
  if (zul::app::App* app = zul::app::App::GetApp()) app->EndEventLoop();
  return true;
}

bool WinAppCmdAttachment::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                              std::u16string&) {
  if (command != kExit) return false;
  enabled = true;
  return true;
}

}  // namespace kelvra::ui
