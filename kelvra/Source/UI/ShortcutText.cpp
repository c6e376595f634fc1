/*
 * Turns the shortcuts assigned to commands into display text. GetCommandShortcutList does the
 * lookup and joining; the other two functions build on it and add the parentheses.
 */
#include "Source/UI/ShortcutText.h"

#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {

namespace {

std::u16string Parenthesized(const std::u16string& text) { return text.empty() ? text : u" (" + text + u")"; }

}  // namespace

std::u16string GetCommandShortcutList(zul::uisupport::CommandID command) {
  using zul::uisupport::KeyCommandManager;
  std::vector<zul::uisupport::KeyCommand> shortcuts;
  KeyCommandManager::Get().GetShortcutList(command, shortcuts);
  std::u16string text;
  for (const zul::uisupport::KeyCommand& k : shortcuts) {
    // Skipped entries are why the separator below depends on the text so far and not on a
    // position: with the first entry skipped, the list still starts without a comma.
    if (k.GetIsRepeat()) continue;
    if (!text.empty()) text += u", ";
    text += KeyCommandManager::GetShortcutString(k.GetKeyboardCode(), k.GetModifiers());
  }
  return text;
}

std::u16string GetCommandShortcutText(zul::uisupport::CommandID command) {
  return Parenthesized(GetCommandShortcutList(command));
}

std::u16string GetCommandsShortcutText(const std::vector<zul::uisupport::CommandID>& commands) {
  std::u16string text;
  for (zul::uisupport::CommandID command : commands) {
    std::u16string one = GetCommandShortcutList(command);
    // A command without shortcuts adds no stray comma; if none has one, the result stays empty,
    // without parentheses.
    if (one.empty()) continue;
    if (!text.empty()) text += u", ";
    text += one;
  }
  return Parenthesized(text);
}

}  // namespace kelvra::ui
