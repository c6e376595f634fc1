#pragma once

#include <string>
#include <string_view>

#include "yului/ui/CheckedNodeCast.h"
#include "yului/ui/UI_ArchivedDialog.h"

namespace kelvra::ui {

// A control of an archived dialog by its layout id, as the class the caller
// works with: null when the layout has no such id (the caller skips that
// control); a node of another class raises the toolkit's "Invalid type
// conversion." and gives null should the error manager return.
template <class T>
T* GetDialogNode(const yului::ui::UI_ArchivedDialog& dialog, std::string_view id) {
  yului::ui::UI_NodeP node = dialog.GetNodeForID(std::string(id));
  if (!node) return nullptr;
  return yului::ui::CheckedNodeCast<T>(node).get();
}

}  // namespace kelvra::ui
