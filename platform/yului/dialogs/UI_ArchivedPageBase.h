#pragma once

#include "yului/dialogs/UI_PageBase.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace yului::utility {
class ResourceManager;
}

namespace yului::dialogs {

// A page whose content is built from a layout resource (type "xml"): the
// layout's root becomes the page's child and sets the page's size. Nodes
// with an id are found with GetNodeForID.
class UI_ArchivedPageBase : public UI_PageBase {
 public:
  UI_ArchivedPageBase(drawbot::SupplierInterface* supplier, utility::ResourceManager* resources,
                      const std::u16string& layoutName, std::uint32_t pageId, std::u16string pageName,
                      const ui::UI_NodeFactory& factory = {});
  const char* UI_GetClassName() const override { return "yului::dialogs::UI_ArchivedPageBase"; }

  ui::UI_NodeP GetRoot() override { return root_; }
  ui::UI_NodeP GetNodeForID(const std::string& id) const;

 private:
  ui::UI_NodeMap nodes_;
  ui::UI_NodeP root_;
};

}  // namespace yului::dialogs
