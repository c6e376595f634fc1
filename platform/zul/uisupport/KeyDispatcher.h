#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <optional>

#include "yului/ui/KeyboardEvent.h"
#include "zul/uisupport/CommandAttachment.h"
#include "zul/uisupport/KeyCommand.h"

class QKeyEvent;
class QWidget;

namespace zul::uisupport {

// Turns key presses in the main window into commands, before any control
// sees them: a key mapped by the key command manager becomes its command,
// routed through the installed CommandRouter; when nobody carries the
// command out, the key goes on to the focused control as if it were not
// mapped (so a text field types it). A hold mapping fires again on every
// auto-repeat of its key, and the key's release ends the hold. Keys in
// dialogs, menus and other windows are left alone.
class KeyDispatcher : public QObject {
 public:
  explicit KeyDispatcher(QWidget* mainWindow);
  ~KeyDispatcher() override;

  // The key event as the dispatcher reads it; true when its command was
  // carried out (the event is then consumed).
  bool Dispatch(const yului::ui::KeyboardEvent& event, bool autoRepeat);

  // The unshifted key of a shifted character of the US layout ("!" gives
  // "1"), so a mapping of Shift with "1" matches the key that types "!".
  static std::optional<yului::ui::KeyboardCode> UnshiftedKey(yului::ui::KeyboardCode key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const KeyCommand* Lookup(const yului::ui::KeyboardEvent& event, bool hold) const;

  QPointer<QWidget> window_;
  const QEvent* lastEvent_ = nullptr;
  QPointer<QWidget> lastWidget_;
  std::uint64_t lastStamp_ = 0;
  bool lastResult_ = false;
  // The key whose hold mapping is in force, and its command.
  yului::ui::KeyboardCode heldKey_ = 0;
  CommandID heldCommand_ = 0;
};

}  // namespace zul::uisupport
