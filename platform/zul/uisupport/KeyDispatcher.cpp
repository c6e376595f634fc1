/*
 * Filters the application's key events and turns them into commands. eventFilter passes over
 * events outside the main window or under an open popup or modal dialog and hands the rest to
 * Dispatch, which finds mappings through Lookup and runs them on the installed router. The last
 * event and its answer are kept, since Qt offers an unaccepted key to the parents in turn and its
 * command must not run again.
 */
#include "zul/uisupport/KeyDispatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "zul/uisupport/CommandRouter.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace zul::uisupport {

namespace kc = yului::ui::keycode;

KeyDispatcher::KeyDispatcher(QWidget* mainWindow) : window_(mainWindow) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    setParent(app);
    app->installEventFilter(this);
  }
}

KeyDispatcher::~KeyDispatcher() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

std::optional<yului::ui::KeyboardCode> KeyDispatcher::UnshiftedKey(yului::ui::KeyboardCode key) {
  // The strings pair up by index and must stay equally long: the underscore at index 10 gives the
  // hyphen at index 10.
  static const char16_t kShifted[] = u"!@#$%^&*()_+{}|:\"<>?~";
  static const char16_t kPlain[] = u"1234567890-=[]\\;',./`";
  if (!kc::IsCharacter(key)) return std::nullopt;
  char16_t c = static_cast<char16_t>(key & 0xFFFF);
  for (std::size_t i = 0; kShifted[i]; ++i)
    if (kShifted[i] == c) return kc::Character(kPlain[i]);
  return std::nullopt;
}

const KeyCommand* KeyDispatcher::Lookup(const yului::ui::KeyboardEvent& event, bool hold) const {
  const KeyCommandManager& keys = KeyCommandManager::Get();
  // The exact key comes first, so a mapping of "!" itself wins over Shift with "1".
  if (const KeyCommand* k = keys.FindMapping(event.GetCode(), event.GetModKey(), hold)) return k;
  if (event.GetModKey().IsSet(yului::ui::modifier::kShift))
    if (std::optional<yului::ui::KeyboardCode> plain = UnshiftedKey(event.GetCode()))
      return keys.FindMapping(*plain, event.GetModKey(), hold);
  return nullptr;
}

bool KeyDispatcher::Dispatch(const yului::ui::KeyboardEvent& event, bool autoRepeat) {
  CommandRouter* router = CommandRouter::Get();
  if (!router) return false;
  if (event.GetAction() == yului::ui::KeyboardEvent::kKeyUp) {
    // Modifiers are not compared, so letting go of Ctrl before the key still ends the hold.
    // Releases made by auto-repeat do not count.
    if (!autoRepeat && heldCommand_ != 0 && event.GetCode() == heldKey_) {
      CommandID command = heldCommand_;
      heldCommand_ = 0;
      heldKey_ = 0;
      router->EndHoldCommand(command);
    }
    return false;
  }
  const KeyCommand* hold = Lookup(event, true);
  // A first press prefers the plain mapping and falls back to the hold one; a repeat uses only the
  // hold mapping.
  const KeyCommand* mapping = autoRepeat ? hold : Lookup(event, false);
  if (!mapping) mapping = hold;
  if (!mapping) return false;
  // The ids are copied before the command runs, because it may change the mappings these pointers
  // lead into.
  CommandID command = mapping->GetCommandID();
  CommandID holdCommand = hold ? hold->GetCommandID() : 0;
  bool handled = router->ExecuteCommand(command);
  if (handled && holdCommand != 0) {
    heldKey_ = event.GetCode();
    heldCommand_ = holdCommand;
  }
  return handled;
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || !window_ || widget->window() != window_) return false;
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // An event that no widget took travels up to the parents and passes
  // through here again: it is answered as the first time.
  if (event == lastEvent_ && key->timestamp() == lastStamp_ && lastWidget_ && widget != lastWidget_ &&
      widget->isAncestorOf(lastWidget_)) {
    lastWidget_ = widget;
    return lastResult_;
  }
  lastEvent_ = event;
  lastWidget_ = widget;
  lastStamp_ = key->timestamp();
  lastResult_ = Dispatch(yului::ui::KeyboardEvent::FromQt(*key), key->isAutoRepeat());
  return lastResult_;
}

}  // namespace zul::uisupport
