/*
 * Loads the layout's bytes, builds the node tree from them and makes it the dialog's content,
 * filling the id map for GetNodeForID on the way. A layout that can't be loaded raises an error;
 * if the build gives no root, the dialog gets no content or size from it.
 */
#include "yului/ui/UI_ArchivedDialog.h"

#include <vector>

#include "yulcore/ErrorManager.h"
#include "yului/utility/ResourceManager.h"

namespace yului::ui {

UI_ArchivedDialog::UI_ArchivedDialog(drawbot::SupplierInterface* supplier,
                                     utility::ResourceManager* resources, const std::string& layoutName,
                                     std::u16string title, UI_Node* parent, const UI_NodeFactory& factory)
    : UI_Dialog(supplier, std::move(title), {}, {}, false, parent) {
  SetDialogName(layoutName);
  std::vector<std::uint8_t> bytes;
  if (!resources || !resources->LoadResource(layoutName, "xml", bytes)) {
    yulcore::config::ThrowError(1, "$$$/yului/Error/NoLayout=There is no layout ^1.", 0, 0, true,
                                {yulcore::ToUTF16(layoutName), {}, {}, {}});
    return;
  }
  UI_NodeBuilder builder(bytes, layoutName);
  root_ = builder.Build(supplier, &nodes_, factory);
  if (!root_) return;
  RectF r = root_->UI_GetLocalRectF(true);
  // Drops the root's position but keeps its size: 30, 40, 300, 200 becomes 0, 0, 300, 200.
  root_->UI_SetLocalRectF({0, 0, r.width, r.height});
  SetContentSize(r.width, r.height);
  ChildPushBack(root_);
}

UI_NodeP UI_ArchivedDialog::GetNodeForID(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

}  // namespace yului::ui
