#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zul/uisupport/KeyCommand.h"

namespace zul::uisupport {

// The live key mappings of the program, and their file form, the key map:
//
//   <keymap>
//     <keycmd>
//       <cmd>Edit.Undo</cmd>      the command's registry name
//       <uchar>Z</uchar>          the character of the key, or
//       <key>35</key>             a key code (a key without a character)
//       <mod><shift/><cmdkey/><alt/></mod>   modifiers, optional
//       <hold/>                   optional: fires on every auto-repeat
//     </keycmd>
//   </keymap>
//
// An entry that cannot be used (an unknown command, no key or two, a
// character that is not one, an unknown modifier) is skipped and reported;
// the rest loads, as written (a key the map gives to two commands stays with
// both; the first one answers a press). Adding a mapping makes the key and
// its modifiers the command's alone: it takes them from any other command.
// One manager per process.
class KeyCommandManager {
 public:
  static constexpr int kKeyDown = 1;

  static KeyCommandManager& Get();

  // Loading replaces every live mapping; false (and nothing changed) when
  // the file cannot be read or is no key map at all.
  bool LoadKeyMappings(const std::u16string& file);
  bool LoadKeyMappingsFromBuffer(std::span<const std::uint8_t> bytes);
  // Saving writes every mapping whose command has a registry name; the file
  // is replaced whole (temporary file, sync, rename).
  bool SaveKeyMappings(const std::u16string& file) const;
  bool SaveKeyMappingsToBuffer(std::vector<std::uint8_t>& bytes) const;

  void AddKeyMapping(CommandID command, yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers,
                     int action, void* data, bool hold, bool flag);
  // Removes the command's mapping of that key, modifiers, action and hold flag.
  void RemoveKeyMapping(CommandID command, yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers,
                        int action, void* data, bool hold, bool flag);
  void RemoveAllKeyMappings();

  // The command's mappings, in the order they were added.
  void GetShortcutList(CommandID command, std::vector<KeyCommand>& out) const;
  const std::vector<KeyCommand>& GetAllMappings() const { return mappings_; }
  // The mapping of a key press (hold or not), or null.
  const KeyCommand* FindMapping(yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers, bool hold,
                                int action = kKeyDown) const;

  // A key as the user reads it: "Ctrl+Shift+Z", "Alt+F1", "Space", "Num *".
  static std::u16string GetShortcutString(yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers);

  // Called after the mappings changed (loaded, added, removed).
  void SetChangedCallback(std::function<void()> callback) { changed_ = std::move(callback); }

 private:
  KeyCommandManager() = default;
  void Changed();
  std::vector<KeyCommand> mappings_;
  std::function<void()> changed_;
};

}  // namespace zul::uisupport
