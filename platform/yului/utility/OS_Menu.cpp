/*
 * Keeps a menu as plain data and turns it into Qt actions on request. The methods that change an
 * item reach it through Find, and FillQMenu walks the same tree of sub-menus. Actions receive
 * copies of an item's state, so a later change shows only in a menu filled afterwards.
 */
#include "yului/utility/OS_Menu.h"

#include <QAction>
#include <QMenu>

#include "yului/ui/Guard.h"

namespace yului::utility {

void OS_Menu::AddItem(std::u16string text, std::uint32_t command, bool enabled, bool checked) {
  Item item;
  item.text = std::move(text);
  item.command = command;
  item.enabled = enabled;
  item.checked = checked;
  items_.push_back(std::move(item));
}

void OS_Menu::AddSeparator() {
  Item item;
  item.separator = true;
  items_.push_back(std::move(item));
}

void OS_Menu::AddSubMenu(std::u16string text, OS_MenuP submenu) {
  Item item;
  item.text = std::move(text);
  // A null sub-menu becomes an empty one, because Find and FillQMenu recognise a sub-menu item by
  // this pointer being set.
  item.submenu = submenu ? std::move(submenu) : CreateOSMenu();
  items_.push_back(std::move(item));
}

// Searches depth first, so a match inside a sub-menu wins over one further down this menu.
// Separators and sub-menu items are passed over because their command stays 0 and would match a
// search for 0.
OS_Menu::Item* OS_Menu::Find(std::uint32_t command) {
  for (Item& item : items_) {
    if (!item.separator && !item.submenu && item.command == command) return &item;
    if (item.submenu)
      if (Item* found = item.submenu->Find(command)) return found;
  }
  return nullptr;
}

const OS_Menu::Item* OS_Menu::FindCommand(std::uint32_t command) const {
  return const_cast<OS_Menu*>(this)->Find(command);
}

bool OS_Menu::EnableItem(std::uint32_t command, bool enabled) {
  Item* item = Find(command);
  if (item) item->enabled = enabled;
  return item != nullptr;
}

bool OS_Menu::CheckItem(std::uint32_t command, bool checked) {
  Item* item = Find(command);
  if (item) item->checked = checked;
  return item != nullptr;
}

bool OS_Menu::SetItemText(std::uint32_t command, std::u16string text) {
  Item* item = Find(command);
  if (item) item->text = std::move(text);
  return item != nullptr;
}

void OS_Menu::FillQMenu(QMenu* menu, const std::function<void(std::uint32_t)>& onCommand) const {
  for (const Item& item : items_) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.submenu) {
      QMenu* sub = menu->addMenu(QString::fromStdU16String(item.text));
      item.submenu->FillQMenu(sub, onCommand);
    } else {
      QAction* action = menu->addAction(QString::fromStdU16String(item.text));
      action->setData(item.command);
      action->setEnabled(item.enabled);
      if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
      }
      if (onCommand) {
        std::uint32_t command = item.command;
        // The lambda copies the function and the id, so it does not depend on the item afterwards;
        // with `menu` as context the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu,
                         [onCommand, command] { ui::Guarded([&] { onCommand(command); }); });
      }
    }
  }
}

OS_MenuP CreateOSMenu() { return std::make_shared<OS_Menu>(); }

}  // namespace yului::utility
