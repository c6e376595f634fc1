#pragma once

#include <cstdint>
#include <functional>

#include "yului/ui/Geometry.h"
#include "yului/utility/OS_Menu.h"

namespace yului::ui {

class UI_Node;

// Shows `menu` as a popup below `rect` (in `node`'s coordinates) and waits
// for the choice: the chosen command id, 0 when the menu was dismissed.
std::uint32_t UI_DoPopupMenu(const utility::OS_Menu& menu, UI_Node* node, const RectF& rect, bool = false);

// Tests answer popup menus without showing them: while an answerer is set,
// UI_DoPopupMenu returns its answer instead.
using PopupMenuAnswerer = std::function<std::uint32_t(const utility::OS_Menu& menu, UI_Node* node)>;
void SetPopupMenuAnswerer(PopupMenuAnswerer answerer);

}  // namespace yului::ui
