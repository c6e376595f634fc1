#pragma once

#include <cstdint>
#include <string>

namespace zul::uisupport {

using CommandID = std::int32_t;

// Command handling that a view or panel attaches to the application's
// command handler (CommandHandler::AddAttachment): the handler asks its
// attachments, in the order they were added, before itself.
class CommandAttachment {
 public:
  virtual ~CommandAttachment();
  // Carries the command out; true when it was this attachment's.
  virtual bool DoCommand(CommandID command);
  // The command's state; true when this attachment answered (the flags and
  // the menu text it does not set keep the values passed in).
  virtual bool DoCommandEnablement(CommandID command, bool& enabled, bool& checked, std::u16string& text);
  // The key of a hold command was released.
  virtual void DoEndHoldCommand(CommandID command);
};

}  // namespace zul::uisupport
