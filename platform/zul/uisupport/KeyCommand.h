#pragma once

#include "yului/ui/KeyboardEvent.h"
#include "zul/uisupport/CommandAttachment.h"

namespace zul::uisupport {

// One key mapping: a key with its modifiers and key action, bound to a
// command. A hold mapping fires again on every auto-repeat of its key, and
// the key's release ends the hold.
class KeyCommand {
 public:
  KeyCommand() = default;
  KeyCommand(CommandID command, yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers, int action,
             void* data, bool hold, bool flag)
      : command_(command),
        key_(key),
        modifiers_(modifiers),
        action_(action),
        data_(data),
        hold_(hold),
        flag_(flag) {}

  CommandID GetCommandID() const { return command_; }
  yului::ui::KeyboardCode GetKeyboardCode() const { return key_; }
  yului::ui::Modifiers GetModifiers() const { return modifiers_; }
  int GetKeyAction() const { return action_; }
  void* GetData() const { return data_; }
  bool GetIsRepeat() const { return hold_; }
  bool GetFlag() const { return flag_; }

  // The same key, modifiers, action and hold flag.
  bool SameKey(const KeyCommand& other) const {
    return key_ == other.key_ && modifiers_ == other.modifiers_ && action_ == other.action_;
  }

 private:
  CommandID command_ = 0;
  yului::ui::KeyboardCode key_ = 0;
  yului::ui::Modifiers modifiers_;
  int action_ = 1;
  void* data_ = nullptr;
  bool hold_ = false;
  bool flag_ = false;
};

}  // namespace zul::uisupport
