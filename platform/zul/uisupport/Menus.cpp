/*
 * Builds Qt menus and menu bars whose entries carry a command id as action data, and connects them
 * to the command router. Opening a menu first refreshes its items through UpdateMenuState;
 * choosing an item posts its command to the UI queue. Functions that take a position go through
 * At, so a null menu or a position past the end gives null there.
 */
#include "zul/uisupport/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "base/UiQueue.h"
#include "yului/ui/EventPump.h"
#include "yului/ui/Guard.h"
#include "zul/uisupport/CommandRouter.h"

namespace zul::uisupport {

namespace {

QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }

CommandID IdOf(const QAction* action) {
  // 0 stands for no command: it is the answer for a null action and for one without data.
  return action && action->data().isValid() ? action->data().toInt() : 0;
}

QAction* At(MenuHandle menu, std::uint32_t position) {
  if (!menu) return nullptr;
  QList<QAction*> actions = menu->actions();
  return position < static_cast<std::uint32_t>(actions.size()) ? actions[static_cast<int>(position)]
                                                               : nullptr;
}

// The action before which an item at `position` goes (null: at the end).
QAction* Before(MenuHandle menu, std::uint32_t position) { return At(menu, position); }

QMenu* NewMenu(MenuHandle parent, const std::u16string& text, CommandID id) {
  auto* sub = new QMenu(ToQ(text), parent);
  // A submenu appears in its parent as its menu action. With the id stored there, GetItemPosition
  // finds the submenu like an ordinary item.
  sub->menuAction()->setData(id);
  QObject::connect(sub, &QMenu::aboutToShow, sub,
                   [sub] { yului::ui::Guarded([&] { UpdateMenuState(sub); }); });
  return sub;
}

QAction* NewItem(MenuHandle parent, const std::u16string& text, CommandID id) {
  auto* action = new QAction(ToQ(text), parent);
  action->setData(id);
  // The command runs once the menu has closed, from the UI queue: a command
  // may well rebuild or remove the very menu it was chosen from.
  QObject::connect(action, &QAction::triggered, action, [id] {
    base::UiQueue::Get().Post([id] {
      // The router is looked up when the command runs, not when it was chosen, as it may have been
      // replaced or removed in between.
      if (CommandRouter* router = CommandRouter::Get()) router->ExecuteCommand(id);
    });
  });
  return action;
}

}  // namespace

MenuHandle CreatePlatformMenu(bool popup) {
  yului::ui::EnsureApplication();
  // A menu bar has no signal for being shown, so unlike a popup it is not refreshed by itself.
  if (!popup) return new QMenuBar;
  auto* menu = new QMenu;
  QObject::connect(menu, &QMenu::aboutToShow, menu,
                   [menu] { yului::ui::Guarded([&] { UpdateMenuState(menu); }); });
  return menu;
}

MenuHandle AppendSubMenu(MenuHandle menu, const std::u16string& text, CommandID id) {
  // The count is one past the last position: with 3 entries, position 3 finds no action to insert
  // before, and Qt then appends.
  return InsertSubMenu(menu, GetItemCount(menu), text, id);
}

MenuHandle InsertSubMenu(MenuHandle menu, std::uint32_t position, const std::u16string& text, CommandID id) {
  if (!menu) return nullptr;
  QMenu* sub = NewMenu(menu, text, id);
  menu->insertAction(Before(menu, position), sub->menuAction());
  return sub;
}

void AppendItem(MenuHandle menu, const std::u16string& text, CommandID id) {
  InsertItem(menu, GetItemCount(menu), text, id);
}

void InsertItem(MenuHandle menu, std::uint32_t position, const std::u16string& text, CommandID id) {
  if (!menu) return;
  menu->insertAction(Before(menu, position), NewItem(menu, text, id));
}

void AppendSeparator(MenuHandle menu) {
  if (!menu) return;
  auto* separator = new QAction(menu);
  separator->setSeparator(true);
  menu->addAction(separator);
}

// Searches this menu only, not its submenus. Separators are never a match but still count, so the
// result fits the functions that take a position.
int GetItemPosition(MenuHandle menu, CommandID id) {
  if (!menu) return -1;
  QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i)
    if (!actions[i]->isSeparator() && IdOf(actions[i]) == id) return i;
  return -1;
}

bool RemoveItem(MenuHandle menu, std::uint32_t position) {
  QAction* action = At(menu, position);
  if (!action) return false;
  // This only detaches the action. A submenu is then deleted together with its menu action, and an
  // item only when this menu is its parent. deleteLater waits for the event loop, since the
  // removal may come from a handler of that same object.
  menu->removeAction(action);
  if (QMenu* sub = action->menu())
    sub->deleteLater();
  else if (action->parent() == menu)
    action->deleteLater();
  return true;
}

// Deletion is deferred but detaching is immediate, so the count drops with each pass and the loop
// ends.
void RemoveAllItems(MenuHandle menu) {
  while (GetItemCount(menu) > 0) RemoveItem(menu, 0);
}

std::uint32_t GetItemCount(MenuHandle menu) {
  return menu ? static_cast<std::uint32_t>(menu->actions().size()) : 0;
}

MenuHandle GetSubMenu(MenuHandle menu, std::uint32_t position) {
  QAction* action = At(menu, position);
  return action ? action->menu() : nullptr;
}

CommandID GetItemID(MenuHandle menu, std::uint32_t position) {
  QAction* action = At(menu, position);
  return action && !action->isSeparator() ? IdOf(action) : 0;
}

std::u16string GetItemText(MenuHandle menu, std::uint32_t position) {
  QAction* action = At(menu, position);
  return action ? action->text().toStdU16String() : std::u16string();
}

QAction* GetItemAction(MenuHandle menu, std::uint32_t position) { return At(menu, position); }

// Depth first: a submenu's own entries are checked before its nested menus. An entry directly in
// the given menu is not reported.
QMenu* FindSubMenuHolding(MenuHandle menu, CommandID id) {
  if (!menu) return nullptr;
  for (QAction* action : menu->actions()) {
    QMenu* sub = action->menu();
    if (!sub) continue;
    if (GetItemPosition(sub, id) >= 0) return sub;
    if (QMenu* deeper = FindSubMenuHolding(sub, id)) return deeper;
  }
  return nullptr;
}

void UpdateMenuState(MenuHandle menu) {
  CommandRouter* router = CommandRouter::Get();
  if (!menu || !router) return;
  for (QAction* action : menu->actions()) {
    CommandID id = IdOf(action);
    if (action->isSeparator() || id == 0) continue;
    QPointer<QAction> alive(action);
    // The values start as the item's own, so whatever the router leaves untouched stays as it is
    // and its result need not be checked.
    bool enabled = action->isEnabled();
    bool checked = action->isChecked();
    std::u16string text = action->text().toStdU16String();
    router->GetCommandState(id, enabled, checked, text);
    if (!alive) continue;  // the query rebuilt this menu
    action->setEnabled(enabled);
    if (checked != action->isChecked()) {
      // An action must be checkable to show a check mark, so this comes first; once checkable, it
      // stays so when unchecked.
      action->setCheckable(checked || action->isCheckable());
      action->setChecked(checked);
    }
    if (text != action->text().toStdU16String()) action->setText(ToQ(text));
  }
}

// Only an entry with a menu counts; a plain item with the same id is passed over.
bool OpenMenuOfBar(QMenuBar* bar, CommandID id) {
  if (!bar) return false;
  for (QAction* action : bar->actions()) {
    if (action->menu() && IdOf(action) == id) {
      bar->setActiveAction(action);
      return true;
    }
  }
  return false;
}

}  // namespace zul::uisupport
