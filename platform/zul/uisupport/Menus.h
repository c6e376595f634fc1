#pragma once

#include <cstdint>
#include <string>

#include "zul/uisupport/CommandAttachment.h"

class QWidget;
class QMenu;
class QMenuBar;
class QAction;

namespace zul::uisupport {

// A menu: the menu bar (a QMenuBar) or a menu of it (a QMenu). Every item
// carries its command id; choosing one sends the command to the installed
// CommandRouter, and just before a menu opens each of its items takes its
// state (enabled, checked, text) from the router's state query. An item
// whose command nobody answers keeps its state, unless the application
// asked that such user commands show disabled (AppBase::AutoDisableUserCmds).
// Positions count items and separators from 0; an insert past the end
// appends. Texts use "&" for the mnemonic.
using MenuHandle = QWidget*;

// A menu bar (`popup` false) or a menu of its own (true). The caller owns it
// until a window takes it over.
MenuHandle CreatePlatformMenu(bool popup);
MenuHandle AppendSubMenu(MenuHandle menu, const std::u16string& text, CommandID id);
MenuHandle InsertSubMenu(MenuHandle menu, std::uint32_t position, const std::u16string& text, CommandID id);
void AppendItem(MenuHandle menu, const std::u16string& text, CommandID id);
void InsertItem(MenuHandle menu, std::uint32_t position, const std::u16string& text, CommandID id);
void AppendSeparator(MenuHandle menu);
// The position of the item (or submenu) with `id`, or -1.
int GetItemPosition(MenuHandle menu, CommandID id);
bool RemoveItem(MenuHandle menu, std::uint32_t position);
void RemoveAllItems(MenuHandle menu);
std::uint32_t GetItemCount(MenuHandle menu);
// The submenu at `position`, or null.
MenuHandle GetSubMenu(MenuHandle menu, std::uint32_t position);
// The command id at `position` (0 for a separator or none).
CommandID GetItemID(MenuHandle menu, std::uint32_t position);
std::u16string GetItemText(MenuHandle menu, std::uint32_t position);
QAction* GetItemAction(MenuHandle menu, std::uint32_t position);
// The first submenu, at any depth, that holds an item with `id`.
QMenu* FindSubMenuHolding(MenuHandle menu, CommandID id);
// Takes every item's state from the command router now (what happens when
// a menu opens).
void UpdateMenuState(MenuHandle menu);
// Opens the menu of the bar whose own id is `id`; false when there is none.
bool OpenMenuOfBar(QMenuBar* bar, CommandID id);

}  // namespace zul::uisupport
