#pragma once
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "yulcore/RefCountedObject.h"
#include "yului/ui/UI_Node.h"
#include "yului/utility/OS_Menu.h"

namespace yului::automateui {

class KeyboardAction;

// One level of a path to a menu item.
class MenuItemId : public yulcore::utility::RefCountedObject {
 public:
  // The item of `menu` (one level) this id names, or -1.
  virtual int FindIn(const utility::OS_Menu& menu) const = 0;
};
using MenuItemIdP = boost::intrusive_ptr<MenuItemId>;

// By position: the index among the menu's entries, separators counted, from 0.
class MenuItemIndexId : public MenuItemId {
 public:
  explicit MenuItemIndexId(long index) : index_(index) {}
  int FindIn(const utility::OS_Menu& menu) const override;
  long Index() const { return index_; }

 private:
  long index_;
};

// By command id.
class MenuItemCommandId : public MenuItemId {
 public:
  explicit MenuItemCommandId(long command) : command_(command) {}
  int FindIn(const utility::OS_Menu& menu) const override;
  long Command() const { return command_; }

 private:
  long command_;
};

// By text, compared without the mnemonic marks ("&File" is "File").
class MenuItemStringId : public MenuItemId {
 public:
  explicit MenuItemStringId(std::u16string text) : text_(std::move(text)) {}
  int FindIn(const utility::OS_Menu& menu) const override;
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};

// A path of menu item ids, outermost first. A command id that is not at
// its level is looked for in the sub-menus below it.
class MultiMenuItemId {
 public:
  explicit MultiMenuItemId(std::deque<MenuItemIdP> ids) : ids_(std::move(ids)) {}
  const std::deque<MenuItemIdP>& Ids() const { return ids_; }

 private:
  std::deque<MenuItemIdP> ids_;
};

using KeyboardActionP = boost::intrusive_ptr<KeyboardAction>;

// Menu queries over a snapshot of a window's menu bar.
class MenuAction {
 public:
  // The menu of the window that holds `node` (a copy of its menu bar's
  // items and states); `isMenuBar` says it is a menu bar. False without a
  // node or a menu bar.
  static bool GetMenuFromNode(const ui::UI_NodeP& node, utility::OS_MenuP& menu, bool& isMenuBar);
  static bool GetString(const utility::OS_MenuP& menu, const MultiMenuItemId& id, std::u16string& text);
  static bool GetIndex(const utility::OS_MenuP& menu, const MultiMenuItemId& id, long& index);
  static bool GetCommandId(const utility::OS_MenuP& menu, const MultiMenuItemId& id, unsigned long& command);
  static bool IsAMenu(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value);
  static bool IsEnabled(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value);
  static bool IsChecked(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value);
  static bool Exists(const utility::OS_MenuP& menu, const MultiMenuItemId& id);
  // The key strokes that pick the item, in order: Alt with the menu bar
  // item's mnemonic, then in each open menu the item's mnemonic when no
  // other item there has it, else Down to it and Return.
  static bool GetKeyStrokesToPickMenuItem(const utility::OS_MenuP& menu, const MultiMenuItemId& id,
                                          std::vector<KeyboardActionP>& strokes, bool isMenuBar);
};

}  // namespace yului::automateui
