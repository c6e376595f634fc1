/*
 * Loads a layout by name, has UI_NodeBuilder build its nodes and adopts the root as the page's
 * child. The builder also fills nodes_, which GetNodeForID searches.
 */
#include "yului/dialogs/UI_ArchivedPageBase.h"

#include <vector>

#include "yulcore/ErrorManager.h"
#include "yului/utility/ResourceManager.h"

namespace yului::dialogs {

UI_ArchivedPageBase::UI_ArchivedPageBase(drawbot::SupplierInterface* supplier,
                                         utility::ResourceManager* resources,
                                         const std::u16string& layoutName, std::uint32_t pageId,
                                         std::u16string pageName, const ui::UI_NodeFactory& factory)
    : UI_PageBase(pageId, std::move(pageName)) {
  std::string name = yulcore::ToUTF8(layoutName);
  std::vector<std::uint8_t> bytes;
  if (!resources || !resources->LoadResource(name, "xml", bytes)) {
    yulcore::config::ThrowError(1, "$$$/yului/Error/NoLayout=There is no layout ^1.", 0, 0, true,
                                {layoutName, {}, {}, {}});
    // The page stays without content here: root_ is null and GetNodeForID finds nothing.
    return;
  }
  root_ = ui::UI_NodeBuilder(bytes, name).Build(supplier, &nodes_, factory);
  if (!root_) return;
  ui::RectF r = root_->UI_GetLocalRectF(true);
  // Only the layout's size is kept; its root moves to the page's origin and the page takes the
  // same width and height.
  root_->UI_SetLocalRectF({0, 0, r.width, r.height});
  UI_SetLocalRectF({0, 0, r.width, r.height});
  ChildPushBack(root_);
}

ui::UI_NodeP UI_ArchivedPageBase::GetNodeForID(const std::string& id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

}  // namespace yului::dialogs
