#pragma once

#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// The frame of the program's small modal dialogs: a toolkit dialog whose
// content is built from the layout resource of the dialog's name, the
// preferences object, the focus-advance key moving the keyboard focus
// through the controls, and the content following the dialog's size. A
// missing layout leaves the dialog empty. UI thread.
class DialogBase : public yului::ui::UI_Dialog, public appProps::CAppPropsManager {
 public:
  DialogBase(yului::drawbot::SupplierInterface* supplier, const char* titleKey, yului::ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "kelvra::ui::DialogBase"; }

  // The container the dialog's content goes into.
  yului::ui::UI_NodeP GetRootNode() { return yului::ui::UI_NodeP(this); }
  // The built layout's root, null without a layout.
  const yului::ui::UI_NodeP& GetContentRoot() const { return content_; }
  const yului::ui::UI_NodeMap& GetNodeMap() const { return nodes_; }

  bool UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

 protected:
  // Builds the layout `name` into the dialog (nothing without a resource
  // manager or layout).
  void BuildLayout(const char* name, const yului::ui::UI_NodeFactory& factory = {});
  // Shows a titled group: the box `id` with its title `id` + "_LABEL".
  void FrameGroup(const std::string& id);

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP content_;
};

}  // namespace kelvra::ui
