/*
 * The defaults decline with false, so the chain moves on to the next link.
 */
#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

CommandAttachment::~CommandAttachment() = default;
bool CommandAttachment::DoCommand(CommandID) { return false; }
bool CommandAttachment::DoCommandEnablement(CommandID, bool&, bool&, std::u16string&) { return false; }
void CommandAttachment::DoEndHoldCommand(CommandID) {}

}  // namespace zul::uisupport
