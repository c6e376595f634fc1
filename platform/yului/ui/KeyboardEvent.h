#pragma once

#include <cstdint>

#include "yulcore/Flags.h"

class QKeyEvent;

namespace yului::ui {

// The toolkit's key codes: 0 none; 0x80000000 plus the character for a
// character key (letters upper case); 65535 never captured; small numbers
// for the keys without a character (see keycode below).
using KeyboardCode = std::uint32_t;

namespace keycode {
inline constexpr KeyboardCode kNone = 0;
inline constexpr KeyboardCode kSpace = 1;
inline constexpr KeyboardCode kBackspace = 2;
inline constexpr KeyboardCode kTab = 3;  // also the focus-advance key
inline constexpr KeyboardCode kReturn = 4;
inline constexpr KeyboardCode kEnter = 5;  // keypad
inline constexpr KeyboardCode kEscape = 6;
inline constexpr KeyboardCode kF1 = 7;
inline constexpr KeyboardCode kKeypadMultiply = 8;
inline constexpr KeyboardCode kF2 = 9;  // F2 .. F12 are 9 .. 19
inline constexpr KeyboardCode kF12 = 19;
inline constexpr KeyboardCode kDelete = 35;
inline constexpr KeyboardCode kHome = 36;
inline constexpr KeyboardCode kEnd = 37;
inline constexpr KeyboardCode kPageUp = 38;
inline constexpr KeyboardCode kPageDown = 39;
inline constexpr KeyboardCode kInsert = 40;
inline constexpr KeyboardCode kLeft = 42;
inline constexpr KeyboardCode kRight = 43;
inline constexpr KeyboardCode kUp = 44;
inline constexpr KeyboardCode kDown = 45;
inline constexpr KeyboardCode kShift = 46;  // 46 .. 52: a modifier or lock key alone
inline constexpr KeyboardCode kControl = 47;
inline constexpr KeyboardCode kAlt = 48;
inline constexpr KeyboardCode kMeta = 49;
inline constexpr KeyboardCode kCapsLock = 50;
inline constexpr KeyboardCode kNumLock = 51;
inline constexpr KeyboardCode kScrollLock = 52;
inline constexpr KeyboardCode kNeverCaptured = 65535;
inline constexpr KeyboardCode kCharacterBase = 0x80000000u;

// The code of a character key; letters count as upper case.
constexpr KeyboardCode Character(char16_t c) {
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return kCharacterBase + c;
}
constexpr bool IsCharacter(KeyboardCode code) { return (code & kCharacterBase) != 0; }
}  // namespace keycode

// Modifier bits of a key or mouse event.
namespace modifier {
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCommand = 4;  // Ctrl
}  // namespace modifier

using Modifiers = yulcore::utility::Flags<std::uint8_t>;

class KeyboardEvent {
 public:
  enum Action : int { kKeyDown = 1, kKeyUp = 2 };

  KeyboardEvent() = default;
  KeyboardEvent(Action action, KeyboardCode code, char16_t character, Modifiers mods,
                std::uint32_t osCode = 0)
      : action_(action), code_(code), character_(character), mods_(mods), osCode_(osCode) {}

  // The key press of a Qt key event (modifier keys alone included).
  static KeyboardEvent FromQt(const QKeyEvent& event);
  // The toolkit code of a Qt key (Qt::Key) with its text.
  static KeyboardCode CodeOfQtKey(int qtKey, char16_t character);

  Action GetAction() const { return action_; }
  KeyboardCode GetCode() const { return code_; }
  // The character the key typed (0 for keys without one).
  char16_t GetCharacter() const { return character_; }
  // The platform's key number (Qt::Key).
  std::uint32_t GetOSCode() const { return osCode_; }
  // The code of a key without a character, else 0.
  KeyboardCode GetControlCode() const { return keycode::IsCharacter(code_) ? 0 : code_; }
  Modifiers GetModKey() const { return mods_; }
  bool IsShift() const { return mods_.IsSet(modifier::kShift); }

 private:
  Action action_ = kKeyDown;
  KeyboardCode code_ = keycode::kNone;
  char16_t character_ = 0;
  Modifiers mods_;
  std::uint32_t osCode_ = 0;
};

}  // namespace yului::ui
