#pragma once

#include <string>

#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace yului::utility {
class ResourceManager;
}

namespace yului::ui {

// A dialog whose content is built from a layout resource (type "xml") of
// the resource manager: the layout's root becomes the dialog's content and
// its size the dialog's. Controls are found by id with GetNodeForID.
class UI_ArchivedDialog : public UI_Dialog {
 public:
  UI_ArchivedDialog(drawbot::SupplierInterface* supplier, utility::ResourceManager* resources,
                    const std::string& layoutName, std::u16string title, UI_Node* parent,
                    const UI_NodeFactory& factory = {});
  const char* UI_GetClassName() const override { return "yului::ui::UI_ArchivedDialog"; }

  // The node with `id`, or null.
  UI_NodeP GetNodeForID(const std::string& id) const;
  const UI_NodeMap& GetNodeMap() const { return nodes_; }
  UI_NodeP GetLayoutRoot() const { return root_; }

 private:
  UI_NodeMap nodes_;
  UI_NodeP root_;
};

}  // namespace yului::ui
