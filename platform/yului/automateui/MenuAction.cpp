/*
 * Answers questions about a window's menu bar and works out the keys that pick an item in it.
 * GetMenuFromNode copies the Qt actions into an OS_Menu tree; the other calls work on that copy,
 * so they show the state at the time it was made. Resolve follows a path of ids through the tree
 * and gives a chain of menus and positions. The queries look at the last link through Target,
 * while GetKeyStrokesToPickMenuItem goes through the whole chain.
 */
#include "yului/automateui/MenuAction.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <functional>

#include "yului/automateui/Action.h"
#include "yului/ui/NodeHostWidget.h"

namespace yului::automateui {

namespace {

// "Save && E&xit" becomes "Save & Exit": a mark is dropped and the character after it kept, even
// another mark. A mark at the very end stays.
std::u16string WithoutMnemonics(const std::u16string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
    }
    out.push_back(text[i]);
  }
  return out;
}

// The mnemonic character of a text, upper case; 0 when none.
char16_t MnemonicOf(const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'&') {
      // A doubled mark stands for a plain "&", so both are passed over: "A && &b" gives 'B'.
      if (text[i + 1] == u'&') {
        ++i;
        continue;
      }
      char16_t c = text[i + 1];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      return c;
    }
  }
  return 0;
}

utility::OS_MenuP Snapshot(const QList<QAction*>& actions) {
  utility::OS_MenuP menu = utility::CreateOSMenu();
  for (QAction* action : actions) {
    // Separators are kept so that positions in the copy agree with those in the action list.
    if (action->isSeparator()) {
      menu->AddSeparator();
      continue;
    }
    const std::u16string text = action->text().toStdU16String();
    if (QMenu* sub = action->menu()) {
      menu->AddSubMenu(text, Snapshot(sub->actions()));
      continue;
    }
    menu->AddItem(text, action->data().toUInt(), action->isEnabled(), action->isChecked());
  }
  return menu;
}

// The chain of (menu, position) the id leads through; empty when it names nothing.
using Step = std::pair<const utility::OS_Menu*, int>;

// Searches depth first and adds one step for each menu on the way to the item. A step is added
// before its entry is looked at and removed when it leads nowhere, so a failed search leaves
// `path` as it was.
bool FindDeep(const utility::OS_Menu& menu, long command, std::vector<Step>& path) {
  const auto& items = menu.GetItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    path.emplace_back(&menu, static_cast<int>(i));
    if (!items[i].separator && !items[i].submenu && static_cast<long>(items[i].command) == command)
      return true;
    if (items[i].submenu && FindDeep(*items[i].submenu, command, path)) return true;
    path.pop_back();
  }
  return false;
}

std::vector<Step> Resolve(const utility::OS_MenuP& menu, const MultiMenuItemId& id) {
  std::vector<Step> path;
  if (!menu || id.Ids().empty()) return {};
  const utility::OS_Menu* level = menu.get();
  for (const MenuItemIdP& part : id.Ids()) {
    if (level == nullptr || !part) return {};
    const int at = part->FindIn(*level);
    if (at >= 0) {
      path.emplace_back(level, at);
    } else if (auto* command = dynamic_cast<const MenuItemCommandId*>(part.get())) {
      // A command id is also found in the sub-menus below its level.
      if (!FindDeep(*level, command->Command(), path)) return {};
    } else {
      return {};
    }
    const auto& item = level->GetItems()[static_cast<std::size_t>(path.back().second)];
    level = item.submenu.get();
  }
  return path;
}

// The pointer leads into the snapshot and is good only while the caller holds `menu`. `index`
// receives the position in the item's own menu, separators counted.
const utility::OS_Menu::Item* Target(const utility::OS_MenuP& menu, const MultiMenuItemId& id,
                                     long* index = nullptr) {
  const std::vector<Step> path = Resolve(menu, id);
  if (path.empty()) return nullptr;
  if (index != nullptr) *index = path.back().second;
  return &path.back().first->GetItems()[static_cast<std::size_t>(path.back().second)];
}

}  // namespace

int MenuItemIndexId::FindIn(const utility::OS_Menu& menu) const {
  return index_ >= 0 && static_cast<std::size_t>(index_) < menu.GetItemCount() ? static_cast<int>(index_)
                                                                               : -1;
}

int MenuItemCommandId::FindIn(const utility::OS_Menu& menu) const {
  const auto& items = menu.GetItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // An entry that opens a sub-menu is not matched by command. Of several items with the same
    // command the first one counts.
    if (!items[i].separator && !items[i].submenu && static_cast<long>(items[i].command) == command_)
      return static_cast<int>(i);
  }
  return -1;
}

int MenuItemStringId::FindIn(const utility::OS_Menu& menu) const {
  const auto& items = menu.GetItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Marks are removed on both sides, so the id may be written with or without them; case still
    // counts. Entries with sub-menus match too, which lets text ids lead through the tree.
    if (!items[i].separator && WithoutMnemonics(items[i].text) == WithoutMnemonics(text_))
      return static_cast<int>(i);
  }
  return -1;
}

bool MenuAction::GetMenuFromNode(const ui::UI_NodeP& node, utility::OS_MenuP& menu, bool& isMenuBar) {
  if (!node) return false;
  QWidget* host = node->UI_GetHostWidget();
  if (host == nullptr) return false;
  QWidget* window = host->window();
  QMenuBar* bar = window->findChild<QMenuBar*>();
  if (bar == nullptr) return false;
  menu = Snapshot(bar->actions());
  isMenuBar = true;
  return true;
}

bool MenuAction::GetString(const utility::OS_MenuP& menu, const MultiMenuItemId& id, std::u16string& text) {
  const auto* item = Target(menu, id);
  if (item == nullptr) return false;
  text = WithoutMnemonics(item->text);
  return true;
}

bool MenuAction::GetIndex(const utility::OS_MenuP& menu, const MultiMenuItemId& id, long& index) {
  long at = -1;
  if (Target(menu, id, &at) == nullptr) return false;
  index = at;
  return true;
}

bool MenuAction::GetCommandId(const utility::OS_MenuP& menu, const MultiMenuItemId& id,
                              unsigned long& command) {
  const auto* item = Target(menu, id);
  if (item == nullptr) return false;
  command = item->command;
  return true;
}

// The return value says whether the item was found; the answer itself is in `value`, which is left
// alone otherwise.
bool MenuAction::IsAMenu(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value) {
  const auto* item = Target(menu, id);
  if (item == nullptr) return false;
  value = static_cast<bool>(item->submenu);
  return true;
}

bool MenuAction::IsEnabled(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value) {
  const auto* item = Target(menu, id);
  if (item == nullptr) return false;
  value = item->enabled;
  return true;
}

bool MenuAction::IsChecked(const utility::OS_MenuP& menu, const MultiMenuItemId& id, bool& value) {
  const auto* item = Target(menu, id);
  if (item == nullptr) return false;
  value = item->checked;
  return true;
}

bool MenuAction::Exists(const utility::OS_MenuP& menu, const MultiMenuItemId& id) {
  return Target(menu, id) != nullptr;
}

bool MenuAction::GetKeyStrokesToPickMenuItem(const utility::OS_MenuP& menu, const MultiMenuItemId& id,
                                             std::vector<KeyboardActionP>& strokes, bool isMenuBar) {
  const std::vector<Step> path = Resolve(menu, id);
  if (path.empty()) return false;
  // Built apart, so that a failure at a deeper level leaves `strokes` untouched; success replaces
  // what it held.
  std::vector<KeyboardActionP> out;
  for (std::size_t level = 0; level < path.size(); ++level) {
    const utility::OS_Menu& at = *path[level].first;
    const auto& items = at.GetItems();
    const auto& item = items[static_cast<std::size_t>(path[level].second)];
    const char16_t mnemonic = MnemonicOf(item.text);
    if (level == 0 && isMenuBar) {
      // The menu bar opens by Alt and the item's mnemonic, or not at all.
      if (mnemonic == 0) return false;
      out.push_back(KeyboardAction::MakeStroke(mnemonic, KeyboardAction::kAlt));
      continue;
    }
    // Counts the enabled items with this mnemonic, the wanted one among them when it is enabled.
    // With two, the key alone does not single one out, so the arrow keys are used. Items without a
    // mnemonic share the value 0, hence the separate test for it.
    int sharing = 0;
    for (const auto& other : items) {
      if (!other.separator && other.enabled && MnemonicOf(other.text) == mnemonic) ++sharing;
    }
    if (mnemonic != 0 && sharing == 1) {
      out.push_back(KeyboardAction::MakeStroke(mnemonic, 0));
      continue;
    }
    // A menu opened from the keyboard starts on its first enabled item.
    int downs = -1;
    // downs starts at -1 because the first enabled item needs no Down. For enabled, separator,
    // disabled, enabled with the last one wanted, it ends at 1: one Down, then Return.
    for (int i = 0; i <= path[level].second; ++i) {
      const auto& other = items[static_cast<std::size_t>(i)];
      if (!other.separator && other.enabled) ++downs;
    }
    // Disabled items are not counted, so no number of Downs stands for one.
    if (!item.enabled) return false;
    for (int i = 0; i < downs; ++i) out.push_back(KeyboardAction::MakeStroke(KeyboardAction::kVkDown, 0));
    out.push_back(KeyboardAction::MakeStroke(KeyboardAction::kVkReturn, 0));
  }
  strokes = std::move(out);
  return true;
}

}  // namespace yului::automateui
