#pragma once

#include <string>
#include <vector>

#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

// A handler of commands: the application object is one. A command goes to
// the attachments, in the order they were added, until one takes it, then
// to OnCommand; a state query likewise to DoCommandEnablement of each, then
// to UpdateCommandState. An exception from any of them is reported and
// counts as "not handled".
class CommandHandler {
 public:
  CommandHandler();
  virtual ~CommandHandler();
  CommandHandler(const CommandHandler&) = delete;
  CommandHandler& operator=(const CommandHandler&) = delete;

  // An attachment is not owned; remove it before it is destroyed. Adding one
  // twice keeps its first place.
  void AddAttachment(CommandAttachment* attachment);
  void RemoveAttachment(CommandAttachment* attachment);
  const std::vector<CommandAttachment*>& GetAttachments() const { return attachments_; }

  // The chain of this handler: attachments, then the handler itself.
  bool DispatchCommand(CommandID command);
  bool DispatchCommandState(CommandID command, bool& enabled, bool& checked, std::u16string& text);
  void DispatchEndHoldCommand(CommandID command);

  // The handler's own answers (false: not its command).
  virtual bool OnCommand(CommandID command);
  virtual bool UpdateCommandState(CommandID command, bool& enabled, bool& checked, std::u16string& text);
  virtual void OnEndHoldCommand(CommandID command);

 private:
  bool IsAttached(const CommandAttachment* attachment) const;
  std::vector<CommandAttachment*> attachments_;
};

}  // namespace zul::uisupport
