#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace yului::utility {

class OS_Menu;
using OS_MenuP = std::shared_ptr<OS_Menu>;

// A menu: items with a text and a command id, separators and sub-menus,
// each item enabled or not and checked or not. Shown as a QMenu (popups,
// the menu bar).
class OS_Menu {
 public:
  struct Item {
    std::u16string text;
    std::uint32_t command = 0;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    OS_MenuP submenu;
  };

  void AddItem(std::u16string text, std::uint32_t command, bool enabled = true, bool checked = false);
  void AddSeparator();
  void AddSubMenu(std::u16string text, OS_MenuP submenu);
  void RemoveAll() { items_.clear(); }

  // Changes the first item (also in sub-menus) with `command`; false when
  // there is none.
  bool EnableItem(std::uint32_t command, bool enabled);
  bool CheckItem(std::uint32_t command, bool checked);
  bool SetItemText(std::uint32_t command, std::u16string text);
  const Item* FindCommand(std::uint32_t command) const;

  const std::vector<Item>& GetItems() const { return items_; }
  std::size_t GetItemCount() const { return items_.size(); }

  // Fills `menu` with QActions whose data is the command id; choosing one
  // calls `onCommand` when given. "&" marks a mnemonic as in the texts.
  void FillQMenu(QMenu* menu, const std::function<void(std::uint32_t)>& onCommand = {}) const;

 private:
  Item* Find(std::uint32_t command);
  std::vector<Item> items_;
};

OS_MenuP CreateOSMenu();

}  // namespace yului::utility
