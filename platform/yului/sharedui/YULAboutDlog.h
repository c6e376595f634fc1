#pragma once

#include <string>

#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace yului::utility {
class ResourceManager;
}

namespace yului::sharedui {

// The about box and splash screen of a program: a frameless window the size
// of its picture (a "png" resource), with the controls of a layout resource
// placed over the picture at `origin`. Run modally it closes on a click or a
// key; the splash screen is shown and closed by the framework. Its dialog
// name is the layout's.
class YULAboutDlog : public ui::UI_Dialog {
 public:
  YULAboutDlog(utility::ResourceManager* resources, const std::string& layoutName, ui::PointF origin,
               const std::string& pictureName, drawbot::SupplierInterface* supplier, ui::UI_Node* parent,
               const ui::UI_NodeFactory& factory = {}, bool frame = false);
  const char* UI_GetClassName() const override { return "yului::sharedui::YULAboutDlog"; }

  // A control of the layout by its id, or null.
  ui::UI_NodeP GetNodeForID(const std::string& id) const;
  ui::UI_NodeP GetLayoutRoot() const { return root_; }
  bool HasPicture() const { return picture_ != nullptr; }

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;

 private:
  ui::UI_NodeMap nodes_;
  ui::UI_NodeP root_;
  drawbot::ImageP picture_;
};

}  // namespace yului::sharedui
