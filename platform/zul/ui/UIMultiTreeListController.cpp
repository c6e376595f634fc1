/*
 * Supplies the neutral defaults, so a controller overrides just the calls it needs; cells it does
 * not answer for stay empty.
 */
#include "zul/ui/UIMultiTreeListController.h"

namespace zul {

UIMultiTreeListController::~UIMultiTreeListController() = default;
std::u16string UIMultiTreeListController::GetCellText(UIMultiTreeListNode&, std::uint32_t) { return {}; }
void UIMultiTreeListController::OnSelectionChanged(UIMultiTreeList&) {}
void UIMultiTreeListController::OnDoubleClick(UIMultiTreeListNode&, std::uint32_t) {}
void UIMultiTreeListController::OnDisclosure(UIMultiTreeListNode&, bool) {}

}  // namespace zul
