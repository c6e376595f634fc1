#pragma once
// Node paths and menu item paths of the UI automation methods: arrays of
// texts from scripts turned into the toolkit's identifiers. On the UI thread.
#include <utility>
#include <vector>

#include "yulcore/Utf16.h"
#include "yului/automateui/ChildIdentifier.h"
#include "yului/automateui/MenuAction.h"
#include "yului/utility/OS_Menu.h"

namespace kelvra::objmodel {

using NodePath = std::vector<yulcore::UTF16String>;
using MenuItemPath = std::vector<yulcore::UTF16String>;

// A field of a path element as a whole number: NaN is 0, numbers beyond
// 32 bits are held at its ends.
int PathFieldToInt(double value);

// Each element "index/type/name": one identifier per level.
yului::automateui::ParentToChildIdContainer MakeParentToChildIdContainer(const NodePath& path);
// The node a path names from the program's windows down (none: empty).
yului::ui::UI_NodeP ResolveNodePath(const NodePath& path);
// The menu of the node a path names, with the menu flag; an empty menu and
// false when there is none.
std::pair<yului::utility::OS_MenuP, bool> GetMenuForNodePath(const NodePath& path);
// "###n" a position, "$$$n" a command id, any other text the item's text.
yului::automateui::MultiMenuItemId MakeMultiMenuItemId(const MenuItemPath& path);

}  // namespace kelvra::objmodel
