/*
 * Walks a command, a state query or the end of a hold through the attachments and then the
 * handler's own method. The first two stop at the link that answers; the end of a hold goes on to
 * the last.
 */
#include "zul/uisupport/CommandHandler.h"

#include <algorithm>
#include <functional>

#include "zul/uisupport/AnswerGuard.h"

namespace zul::uisupport {

namespace {
constexpr auto Guarded = AnsweredWithoutFault;
}  // namespace

CommandHandler::CommandHandler() = default;
CommandHandler::~CommandHandler() = default;

void CommandHandler::AddAttachment(CommandAttachment* attachment) {
  if (attachment && !IsAttached(attachment)) attachments_.push_back(attachment);
}

// Drops the pointer without deleting the attachment; one that was not attached changes nothing.
void CommandHandler::RemoveAttachment(CommandAttachment* attachment) {
  attachments_.erase(std::remove(attachments_.begin(), attachments_.end(), attachment), attachments_.end());
}

bool CommandHandler::IsAttached(const CommandAttachment* attachment) const {
  return std::find(attachments_.begin(), attachments_.end(), attachment) != attachments_.end();
}

bool CommandHandler::DispatchCommand(CommandID command) {
  // A handler may add or remove attachments (a panel that closes itself);
  // one removed meanwhile is not asked.
  std::vector<CommandAttachment*> snapshot = attachments_;
  // If the first attachment removes the second and declines, the second is still in the copy but
  // fails IsAttached, so its pointer is not used. One added during the walk waits for the next
  // command.
  for (CommandAttachment* a : snapshot)
    if (IsAttached(a) && Guarded([&] { return a->DoCommand(command); })) return true;
  return Guarded([&] { return OnCommand(command); });
}

bool CommandHandler::DispatchCommandState(CommandID command, bool& enabled, bool& checked,
                                          std::u16string& text) {
  std::vector<CommandAttachment*> snapshot = attachments_;
  // The flags and the text travel by reference, so what a link writes before it declines is what
  // the next one receives.
  for (CommandAttachment* a : snapshot)
    if (IsAttached(a) && Guarded([&] { return a->DoCommandEnablement(command, enabled, checked, text); }))
      return true;
  return Guarded([&] { return UpdateCommandState(command, enabled, checked, text); });
}

void CommandHandler::DispatchEndHoldCommand(CommandID command) {
  std::vector<CommandAttachment*> snapshot = attachments_;
  for (CommandAttachment* a : snapshot)
    if (IsAttached(a))
      Guarded([&] {
        a->DoEndHoldCommand(command);
        // The guard needs an answer, but none is used here: a link that throws does not keep the
        // later ones from hearing of the release.
        return true;
      });
  Guarded([&] {
    OnEndHoldCommand(command);
    return true;
  });
}

bool CommandHandler::OnCommand(CommandID) { return false; }
bool CommandHandler::UpdateCommandState(CommandID, bool&, bool&, std::u16string&) { return false; }
void CommandHandler::OnEndHoldCommand(CommandID) {}

}  // namespace zul::uisupport
