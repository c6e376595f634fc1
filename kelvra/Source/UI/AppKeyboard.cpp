// The command registry, the live key mappings at start-up, and the shortcut
// editor with what it leaves behind.
#include <QDialog>
#include <cmath>

#include "Source/UI/App.h"
#include "Source/UI/Dialogs/ShortcutDialog.h"
#include "Source/UI/KeyMaps.h"
#include "yulcore/Utf16.h"
#include "zul/uisupport/CommandRegistry.h"

namespace kelvra::ui {

void App::LoadKeyCommands() { KeyMaps::LoadCommandRegistry(); }

std::vector<std::uint8_t> App::GetDefaultKeyMap() const { return KeyMaps::DefaultKeyMap(uiLocale_); }

// The set name comes from the KeyboardShortcutSet preference, so this has to run after the
// preferences are bound; RunStartupSteps calls it at step 34, long after step 8.
void App::LoadKeyMaps() {
  std::u16string setName = KeyboardShortcutSet.Get();
  KeyMaps::LoadStartupMappings(setName, uiLocale_);
  NotifyKeyboardShortcutsChanged();
}

void App::NotifyKeyboardShortcutsChanged() {
  keyboardShortcutsListeners_.Notify(&KeyboardShortcutsUIListener::KeyboardShortcutsChanged, this);
}

void App::EditKeyboardShortcuts() {
  boost::intrusive_ptr<ShortcutDialog> dialog(
      new ShortcutDialog(KeyboardShortcutSet.Get(), GetDefaultKeyMap()));
  // Only the corner is used again. Its floats are cut toward zero, so 120.7 becomes 120 and -8.5
  // becomes -8.
  qd::math::Rect placed = KeyboardShortcutDlgRect.Get();
  // Where the editor was last; its size is its layout's.
  if (QWidget* window = dialog->GetQDialog())
    window->move(static_cast<int>(std::trunc(placed.x1)), static_cast<int>(std::trunc(placed.y1)));
  dialog->SetOkButtonOnFocus(true);
  if (dialog->RunModal() == yului::ui::UI_DialogViewContainer::kOK) {
    std::u16string name = dialog->GetSetName();
    if (name.size() > 1023) name.resize(1023);
    // Stored before the notice goes out, so a listener that reads the preference finds the new
    // name.
    KeyboardShortcutSet = name;
    LogUsageEvent("Application", "Keyboard Shortcuts", "Save Keyboard Shortcuts", 0, 0);
    NotifyKeyboardShortcutsChanged();
  }
  // Reached after OK and Cancel alike. Right and bottom are built from the size because
  // QRect::right() is left + width - 1: left 100 and width 600 store 700, not 699.
  if (QWidget* window = dialog->GetQDialog()) {
    QRect frame = window->geometry();
    KeyboardShortcutDlgRect = qd::math::Rect{
        static_cast<float>(frame.left()), static_cast<float>(frame.top()),
        static_cast<float>(frame.left() + frame.width()), static_cast<float>(frame.top() + frame.height())};
  }
}

}  // namespace kelvra::ui
