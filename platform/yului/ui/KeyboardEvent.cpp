/*
 * Turns Qt key events into the toolkit's codes, characters and modifiers. FromQt gathers modifiers
 * and text, settles the keypad asterisk itself and leaves other keys to CodeOfQtKey. That tries
 * the named keys first, then F2 to F12, then the typed character, and only then Qt's key number,
 * so the code follows the text wherever it is printable.
 */
#include "yului/ui/KeyboardEvent.h"

#include <QKeyEvent>

namespace yului::ui {

KeyboardCode KeyboardEvent::CodeOfQtKey(int key, char16_t character) {
  using namespace keycode;
  switch (key) {
    case Qt::Key_Space:
      return kSpace;
    case Qt::Key_Backspace:
      return kBackspace;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return kTab;
    case Qt::Key_Return:
      return kReturn;
    case Qt::Key_Enter:
      return kEnter;
    case Qt::Key_Escape:
      return kEscape;
    case Qt::Key_F1:
      return kF1;
    case Qt::Key_Delete:
      return kDelete;
    case Qt::Key_Home:
      return kHome;
    case Qt::Key_End:
      return kEnd;
    case Qt::Key_PageUp:
      return kPageUp;
    case Qt::Key_PageDown:
      return kPageDown;
    case Qt::Key_Insert:
      return kInsert;
    case Qt::Key_Left:
      return kLeft;
    case Qt::Key_Right:
      return kRight;
    case Qt::Key_Up:
      return kUp;
    case Qt::Key_Down:
      return kDown;
    case Qt::Key_Shift:
      return kShift;
    case Qt::Key_Control:
      return kControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
      return kAlt;
    case Qt::Key_Meta:
      return kMeta;
    case Qt::Key_CapsLock:
      return kCapsLock;
    case Qt::Key_NumLock:
      return kNumLock;
    case Qt::Key_ScrollLock:
      return kScrollLock;
    default:
      break;
  }
  // Needs the codes from kF2 on to be consecutive, as Qt's are: F5 gives kF2 + 3.
  if (key >= Qt::Key_F2 && key <= Qt::Key_F12) return kF2 + static_cast<KeyboardCode>(key - Qt::Key_F2);
  if (character >= 0x20 && character != 0x7f) return Character(character);
  // Ctrl+letter arrives without printable text: take the letter from the key.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return Character(static_cast<char16_t>(u'A' + (key - Qt::Key_A)));
  if (key >= 0x20 && key < 0x7f) return Character(static_cast<char16_t>(key));
  return kNeverCaptured;
}

KeyboardEvent KeyboardEvent::FromQt(const QKeyEvent& event) {
  Modifiers mods;
  Qt::KeyboardModifiers qm = event.modifiers();
  if (qm & Qt::ShiftModifier) mods.Set(modifier::kShift);
  if (qm & Qt::AltModifier) mods.Set(modifier::kAlt);
  if (qm & Qt::ControlModifier) mods.Set(modifier::kCommand);
  // Qt reports Shift+Tab as Backtab, which gets the same code as Tab; the modifier keeps the two
  // apart.
  if (event.key() == Qt::Key_Backtab) mods.Set(modifier::kShift);
  QString text = event.text();
  // Empty text, or a character that takes two UTF-16 units, gives 0, and the key number then
  // decides the code.
  char16_t character = text.size() == 1 ? static_cast<char16_t>(text.at(0).unicode()) : 0;
  // Has to return before CodeOfQtKey, which would treat this "*" like the one on the main keys.
  if (event.key() == Qt::Key_Asterisk && (qm & Qt::KeypadModifier)) {
    return KeyboardEvent(event.type() == QEvent::KeyRelease ? kKeyUp : kKeyDown, keycode::kKeypadMultiply,
                         u'*', mods, static_cast<std::uint32_t>(event.key()));
  }
  KeyboardCode code = CodeOfQtKey(event.key(), character);
  if (code == keycode::kSpace) character = u' ';
  // Keys such as Return carry a control character as their text; it is cleared here so that only
  // printable characters are passed on.
  if (!keycode::IsCharacter(code) && code != keycode::kSpace) character = character < 0x20 ? 0 : character;
  return KeyboardEvent(event.type() == QEvent::KeyRelease ? kKeyUp : kKeyDown, code, character, mods,
                       static_cast<std::uint32_t>(event.key()));
}

}  // namespace yului::ui
