/*
 * Turns the texts of script paths into toolkit identifiers. A node path goes through
 * MakeParentToChildIdContainer and ResolveNodePath, on which GetMenuForNodePath builds; a menu
 * item path is read on its own by MakeMultiMenuItemId, where a prefix picks the kind of
 * identifier.
 */
#include "Source/TestScripting/UIPaths.h"

#include <cmath>
#include <deque>

#include "Source/TestScripting/StringTokenizer.h"
#include "yulcore/StringConversions.h"

namespace kelvra::objmodel {

namespace {

const yulcore::UTF16String& IndexPrefix() {
  static const yulcore::UTF16String prefix = yulcore::utility::AsciiToUTF16("###");
  return prefix;
}

const yulcore::UTF16String& CommandPrefix() {
  static const yulcore::UTF16String prefix = yulcore::utility::AsciiToUTF16("$$$");
  return prefix;
}

// Text that StringToNumber rejects counts as 0, whatever the failed call left in value.
long MenuNumber(const yulcore::UTF16String& text) {
  long value = 0;
  if (!yulcore::utility::StringToNumber(text, value, 1)) value = 0;
  return value;
}

}  // namespace

// NaN has to go first: it fails both comparisons below and would reach the cast, which is
// undefined for it. Fractions are cut toward zero: 2.9 gives 2, -2.9 gives -2, and 3e9 is held at
// 2147483647.
int PathFieldToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::trunc(value));
}

yului::automateui::ParentToChildIdContainer MakeParentToChildIdContainer(const NodePath& path) {
  yului::automateui::ParentToChildIdContainer container;
  for (const yulcore::UTF16String& element : path) {
    // Each NextToken moves on by one field, so the three calls must stay in this order: "2/1/OK"
    // is index 2, type 1, name "OK".
    StringTokenizer tokens(element, u"/", false);
    const yulcore::UTF16String indexField = tokens.NextToken();
    const yulcore::UTF16String typeField = tokens.NextToken();
    const yulcore::UTF16String nameField = tokens.NextToken();
    const int type = PathFieldToInt(yulcore::utility::StringToNumber(typeField, 1));
    const int index = PathFieldToInt(yulcore::utility::StringToNumber(indexField, 1));
    // A type outside 0..3 is kept as it is: such an element matches nothing.
    yului::automateui::ChildIdentifier id(static_cast<yului::automateui::ChildIdentifier::ChildType>(type),
                                          yulcore::utility::UTF16to8(nameField), -1);
    id.SetIdIndex(index);
    container.push_back(std::move(id));
  }
  return container;
}

yului::ui::UI_NodeP ResolveNodePath(const NodePath& path) {
  if (path.empty()) return {};
  return MakeParentToChildIdContainer(path).GetNode(yului::ui::UI_NodeP(), yului::automateui::kIndexEnforced);
}

std::pair<yului::utility::OS_MenuP, bool> GetMenuForNodePath(const NodePath& path) {
  const yului::ui::UI_NodeP node = ResolveNodePath(path);
  yului::utility::OS_MenuP menu;
  bool flag = false;
  // On failure the locals are dropped, so a half-filled menu or flag never gets out.
  if (!yului::automateui::MenuAction::GetMenuFromNode(node, menu, flag))
    return {yului::utility::OS_MenuP(), false};
  return {menu, flag};
}

// The order of the elements is kept. A prefix counts only at the very start, and the 3 in substr
// is the length of both prefixes, so a prefix of another length needs another offset. "###4" is
// position 4, "$$$120" command 120, and "Take ###2" plain item text.
yului::automateui::MultiMenuItemId MakeMultiMenuItemId(const MenuItemPath& path) {
  std::deque<yului::automateui::MenuItemIdP> ids;
  for (const yulcore::UTF16String& element : path) {
    if (element.find(IndexPrefix()) == 0) {
      ids.push_back(new yului::automateui::MenuItemIndexId(MenuNumber(element.substr(3))));
    } else if (element.find(CommandPrefix()) == 0) {
      ids.push_back(new yului::automateui::MenuItemCommandId(MenuNumber(element.substr(3))));
    } else {
      ids.push_back(new yului::automateui::MenuItemStringId(element));
    }
  }
  return yului::automateui::MultiMenuItemId(std::move(ids));
}

}  // namespace kelvra::objmodel
