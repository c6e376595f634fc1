/*
 * Plays key and mouse actions into the program's own widgets as Qt test events and writes actions
 * as lines of text. A key call maps its Windows code to a Qt key and sends it to the widget that
 * KeyTarget picks at that moment. A button call goes to the widget under the stored pointer, so a
 * successful move has to come first. The held modifiers and the pointer are shared by the whole
 * process without a lock, and widgets belong to the GUI thread, so the calls belong there too.
 */
#include "yului/automateui/Action.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <sstream>

namespace yului::automateui {

namespace {

// KeyboardAction modifier bits, set by PerformKeyDown and cleared by PerformKeyUp. Key strokes and
// mouse buttons sent in between carry them.
int gHeldModifiers = 0;
// Global point of the last move that found a widget; (0, 0) before the first one.
QPoint gPointer;

Qt::KeyboardModifiers QtModifiers(int modifiers) {
  Qt::KeyboardModifiers out;
  if (modifiers & KeyboardAction::kShift) out |= Qt::ShiftModifier;
  if (modifiers & KeyboardAction::kAlt) out |= Qt::AltModifier;
  if (modifiers & KeyboardAction::kCtrl) out |= Qt::ControlModifier;
  return out;
}

// 0 means that the code is no modifier, so callers can use the result as a condition.
int ModifierOf(std::uint16_t code) {
  switch (code) {
    case KeyboardAction::kVkShift:
      return KeyboardAction::kShift;
    case KeyboardAction::kVkControl:
      return KeyboardAction::kCtrl;
    case KeyboardAction::kVkMenu:
      return KeyboardAction::kAlt;
    default:
      return 0;
  }
}

// The Windows key codes the actions use and Qt's keys, both ways.
struct KeyPair {
  std::uint16_t code;
  Qt::Key key;
};
// Letters, digits and F1 to F12 are not listed, since both conversions handle them by arithmetic
// first. Each code and each key stands here once, so a search in either direction has one answer.
constexpr KeyPair kKeys[] = {
    {KeyboardAction::kVkBack, Qt::Key_Backspace},  {KeyboardAction::kVkTab, Qt::Key_Tab},
    {KeyboardAction::kVkReturn, Qt::Key_Return},   {KeyboardAction::kVkShift, Qt::Key_Shift},
    {KeyboardAction::kVkControl, Qt::Key_Control}, {KeyboardAction::kVkMenu, Qt::Key_Alt},
    {KeyboardAction::kVkEscape, Qt::Key_Escape},   {KeyboardAction::kVkSpace, Qt::Key_Space},
    {KeyboardAction::kVkPrior, Qt::Key_PageUp},    {KeyboardAction::kVkNext, Qt::Key_PageDown},
    {KeyboardAction::kVkEnd, Qt::Key_End},         {KeyboardAction::kVkHome, Qt::Key_Home},
    {KeyboardAction::kVkLeft, Qt::Key_Left},       {KeyboardAction::kVkUp, Qt::Key_Up},
    {KeyboardAction::kVkRight, Qt::Key_Right},     {KeyboardAction::kVkDown, Qt::Key_Down},
    {KeyboardAction::kVkInsert, Qt::Key_Insert},   {KeyboardAction::kVkDelete, Qt::Key_Delete},
};

Qt::Key QtKey(std::uint16_t code) { return static_cast<Qt::Key>(KeyboardAction::QtKeyOfOSCode(code)); }

// The program's visible window under a global point, and the widget in it.
QWidget* WidgetAt(const QPoint& global) {
  // An open popup comes before the windows, but only for points inside it; a point outside falls
  // through to the window there. Where the popup has no child at the point, the popup itself is
  // the answer.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    if (popup->geometry().contains(global)) return popup->childAt(popup->mapFromGlobal(global)) ?: popup;
  }
  const QList<QWidget*> windows = QApplication::topLevelWidgets();
  // Walked from the back: where windows overlap, the one later in Qt's list wins.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* window = *it;
    if (!window->isVisible() || !window->geometry().contains(global)) continue;
    QWidget* child = window->childAt(window->mapFromGlobal(global));
    return child ? child : window;
  }
  return nullptr;
}

// NoButton stands for an unknown number, which the button calls answer with false.
Qt::MouseButton QtButton(int button) {
  switch (button) {
    case MouseAction::kLeft:
      return Qt::LeftButton;
    case MouseAction::kRight:
      return Qt::RightButton;
    case MouseAction::kMiddle:
      return Qt::MiddleButton;
    default:
      return Qt::NoButton;
  }
}

enum class KeyMove { kPress, kRelease, kClick };

// Through the target's window, as the system delivers keys: to its focus
// widget first, then up to the window, shortcuts too.
template <class Target>
void SendKeyTo(Target* target, KeyMove move, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  switch (move) {
    case KeyMove::kPress:
      QTest::keyPress(target, key, modifiers);
      break;
    case KeyMove::kRelease:
      QTest::keyRelease(target, key, modifiers);
      break;
    case KeyMove::kClick:
      QTest::keyClick(target, key, modifiers);
      break;
  }
}

void SendKey(QWidget* target, KeyMove move, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWindow* window = target->window()->windowHandle();
  if (window != nullptr && window->isVisible()) {
    SendKeyTo(window, move, key, modifiers);
  } else {
    // The window has no native handle yet or is not shown, so the widget gets the key directly.
    SendKeyTo(target, move, key, modifiers);
  }
}

}  // namespace

int KeyboardAction::QtKeyOfOSCode(std::uint16_t code) {
  // Windows codes and Qt keys both equal the ASCII value for digits and capital letters, so the
  // number passes through unchanged.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return code;
  // F3, for example, is kVkF1 + 2 and becomes Qt::Key_F1 + 2.
  if (code >= kVkF1 && code < kVkF1 + 12) return Qt::Key_F1 + (code - kVkF1);
  for (const KeyPair& pair : kKeys)
    if (pair.code == code) return pair.key;
  return Qt::Key_unknown;
}

std::uint16_t KeyboardAction::OSCodeOfQtKey(int key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return static_cast<std::uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<std::uint16_t>(kVkF1 + (key - Qt::Key_F1));
  // The keypad's Enter shares the code of Return, so converting it there and back gives
  // Qt::Key_Return.
  if (key == Qt::Key_Enter) return kVkReturn;
  for (const KeyPair& pair : kKeys)
    if (pair.key == key) return pair.code;
  return 0;
}

KeyboardActionP KeyboardAction::MakeStroke(std::uint16_t code, int modifiers) {
  return KeyboardActionP(new KeyboardAction(kStroke, code, modifiers));
}

// The first match wins, so the order of the steps decides who gets the keys while a menu or dialog
// is open. Key calls ask again each time, because an earlier key may have opened or closed a
// window.
QWidget* KeyboardAction::KeyTarget() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* modal = QApplication::activeModalWidget())
    return modal->focusWidget() ? modal->focusWidget() : modal;
  // The toolkit's dialogs run with the other windows disabled: the open one
  // takes the keys.
  const QList<QWidget*> tops = QApplication::topLevelWidgets();
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    QWidget* w = *it;
    if (w->isVisible() && w->isEnabled() && qobject_cast<QDialog*>(w) != nullptr)
      return w->focusWidget() ? w->focusWidget() : w;
  }
  // Focus inside a disabled window is passed over, since that window is blocked from input.
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus->window()->isEnabled())
    return focus;
  // Offscreen no window may be active: the main window's focus widget, else
  // the widget its nodes are drawn in.
  QWidget* window = QApplication::activeWindow();
  if (window == nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // There is no break, so the last visible main window in the list is the one taken.
      if (w->isVisible() && qobject_cast<QMainWindow*>(w) != nullptr) window = w;
    }
  }
  if (window != nullptr) {
    if (QWidget* focus = window->focusWidget()) return focus;
    if (auto* main = qobject_cast<QMainWindow*>(window); main != nullptr && main->centralWidget() != nullptr)
      return main->centralWidget();
    return window;
  }
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) return window;
  }
  return nullptr;
}

// Narrowing to 32 bits makes a negative `value` and its unsigned form the same word: -2147483551
// and 0x80000061 both stand for "a", which is raised to "A" and returned as 0x41. Characters lie
// in the upper range, named keys in the small numbers of the switch.
std::uint16_t KeyboardAction::GetOSKeyboardCodeFromSerializeableKeyboardCode(long value) {
  // The code is a 32-bit word; characters have the top bit set.
  const std::uint32_t code = static_cast<std::uint32_t>(value);
  if (code >= 0x80000000u && code <= 0x8000FFFFu) {
    char16_t c = static_cast<char16_t>(code - 0x80000000u);
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c;
    if (c == u' ') return kVkSpace;
    // Other characters, such as a full stop, give 0, and the three key calls below refuse that
    // code.
    return 0;
  }
  switch (code) {
    case 1:
      return kVkSpace;
    case 2:
      return kVkBack;
    case 3:
      return kVkTab;
    case 4:
    case 5:
      return kVkReturn;
    case 6:
      return kVkEscape;
    case 7:
      return kVkF1;
    case 35:
      return kVkDelete;
    case 36:
      return kVkHome;
    case 37:
      return kVkEnd;
    case 38:
      return kVkPrior;
    case 39:
      return kVkNext;
    case 40:
      return kVkInsert;
    case 42:
      return kVkLeft;
    case 43:
      return kVkRight;
    case 44:
      return kVkUp;
    case 45:
      return kVkDown;
    case 46:
      return kVkShift;
    case 47:
      return kVkControl;
    case 48:
      return kVkMenu;
    default:
      // These follow on from code 7, which is F1: 9 gives kVkF1 + 1 (F2) and 19 gives kVkF1 + 11
      // (F12). Code 8 falls through to 0.
      if (code >= 9 && code <= 19) return static_cast<std::uint16_t>(kVkF1 + 1 + (code - 9));
      return 0;
  }
}

// A modifier is only remembered, with no event sent, and so succeeds even when no window shows.
// For other keys true means that a target was found, not that it used the key.
bool KeyboardAction::PerformKeyDown(std::uint16_t code) {
  if (code == 0) return false;
  if (const int modifier = ModifierOf(code)) {
    gHeldModifiers |= modifier;
    return true;
  }
  QWidget* target = KeyTarget();
  if (target == nullptr) return false;
  SendKey(target, KeyMove::kPress, QtKey(code), QtModifiers(gHeldModifiers));
  return true;
}

bool KeyboardAction::PerformKeyUp(std::uint16_t code) {
  if (code == 0) return false;
  if (const int modifier = ModifierOf(code)) {
    gHeldModifiers &= ~modifier;
    return true;
  }
  // Looked up afresh, so when the press closed a window the release goes to whatever takes keys
  // now.
  QWidget* target = KeyTarget();
  if (target == nullptr) return false;
  SendKey(target, KeyMove::kRelease, QtKey(code), QtModifiers(gHeldModifiers));
  return true;
}

bool KeyboardAction::PerformKeyStroke(std::uint16_t code) {
  if (code == 0) return false;
  // Pressing and releasing a modifier alone would leave nothing held, so there is nothing to send
  // and the held bits stay as they are.
  if (ModifierOf(code) != 0) return true;
  QWidget* target = KeyTarget();
  if (target == nullptr) return false;
  SendKey(target, KeyMove::kClick, QtKey(code), QtModifiers(gHeldModifiers));
  return true;
}

// The characters go straight to the target widget and without the held modifiers, so a held Ctrl
// does not reach them.
bool KeyboardAction::TypeText(const std::u16string& text) {
  QWidget* target = KeyTarget();
  if (target == nullptr) return false;
  QTest::keyClicks(target, QString::fromStdU16String(text));
  return true;
}

// `modifiers_` counts for strokes only; down and up work with the held state.
bool KeyboardAction::Perform() {
  switch (kind_) {
    case kDown:
      return PerformKeyDown(code_);
    case kUp:
      return PerformKeyUp(code_);
    case kStroke: {
      QWidget* target = KeyTarget();
      if (target == nullptr) return false;
      // The action's own modifiers join the held ones for this key alone: with Ctrl (4) held, a
      // stroke with Shift (1) is sent with 5, and 4 remains afterwards.
      SendKey(target, KeyMove::kClick, QtKey(code_), QtModifiers(modifiers_ | gHeldModifiers));
      return true;
    }
  }
  return false;
}

// Enum values are written as numbers, so changing them changes what a line means. A stroke of A
// with Ctrl gives "key 4 65 4".
std::string KeyboardAction::Serialize() const {
  std::ostringstream out;
  out << "key " << static_cast<int>(kind_) << " " << code_ << " " << modifiers_;
  return out.str();
}

bool MouseAction::PerformMouseMoveToNode(const ui::UI_NodeP& node, int x, int y) {
  if (!node) return false;
  const ui::PointF global = node->UI_LocalToGlobalF(ui::PointF{static_cast<float>(x), static_cast<float>(y)});
  // The cast cuts the fraction off toward zero: 10.7 becomes 10.
  return PerformMouseMove(static_cast<int>(global.x), static_cast<int>(global.y));
}

bool MouseAction::PerformMouseMove(int x, int y) {
  const QPoint point(x, y);
  QWidget* target = WidgetAt(point);
  if (target == nullptr) return false;
  // Stored only once a widget is found, so a failed move leaves the pointer where it was.
  gPointer = point;
  QTest::mouseMove(target, target->mapFromGlobal(point));
  return true;
}

bool MouseAction::PerformMouseButtonDown(int button) {
  // The widget is looked up at the time of the press, since the windows may have changed after the
  // move.
  QWidget* target = WidgetAt(gPointer);
  if (target == nullptr || QtButton(button) == Qt::NoButton) return false;
  QTest::mousePress(target, QtButton(button), QtModifiers(gHeldModifiers), target->mapFromGlobal(gPointer));
  return true;
}

bool MouseAction::PerformMouseButtonUp(int button) {
  // Looked up again and not remembered from the press, so after a drag the release goes to the
  // widget now under the pointer.
  QWidget* target = WidgetAt(gPointer);
  if (target == nullptr || QtButton(button) == Qt::NoButton) return false;
  QTest::mouseRelease(target, QtButton(button), QtModifiers(gHeldModifiers), target->mapFromGlobal(gPointer));
  return true;
}

bool MouseAction::PerformMouseButtonClick(int button, unsigned count) {
  if (QtButton(button) == Qt::NoButton) return false;
  QWidget* target = WidgetAt(gPointer);
  if (target == nullptr) return false;
  const QPoint local = target->mapFromGlobal(gPointer);
  // Only a count of exactly 2 makes a double click. A count of 3 sends three single clicks, and 0
  // sends none but still returns true.
  if (count == 2) {
    // Qt's double click: press, release, press with the double-click event, release.
    QTest::mouseDClick(target, QtButton(button), QtModifiers(gHeldModifiers), local);
    return true;
  }
  for (unsigned i = 0; i < count; ++i)
    QTest::mouseClick(target, QtButton(button), QtModifiers(gHeldModifiers), local);
  return true;
}

void MouseAction::GetPointer(int& x, int& y) {
  x = gPointer.x();
  y = gPointer.y();
}

bool MouseAction::Perform() {
  // Every kind moves first, so a button acts at the action's own point, and a point outside the
  // program's windows ends the action before any button is sent.
  if (!PerformMouseMove(x_, y_)) return false;
  switch (kind_) {
    case kMove:
      return true;
    case kDown:
      return PerformMouseButtonDown(button_);
    case kUp:
      return PerformMouseButtonUp(button_);
    case kClick:
      return PerformMouseButtonClick(button_, count_);
  }
  return false;
}

// A left double click at (30, 40) gives "mouse 3 30 40 1 2": kind, x, y, button, count.
std::string MouseAction::Serialize() const {
  std::ostringstream out;
  out << "mouse " << static_cast<int>(kind_) << " " << x_ << " " << y_ << " " << button_ << " " << count_;
  return out.str();
}

}  // namespace yului::automateui
