/*
 * Supplies what the derived dialogs share: a localized title, a content tree built from a named
 * layout, Tab handling and resizing. A derived constructor calls BuildLayout first; that fills
 * nodes_ and content_, which FrameGroup and the control lookups then read.
 */
#include "Source/UI/Dialogs/DialogBase.h"

#include "Source/UI/FindControl.h"
#include "Source/UI/LayoutDialogParts.h"
#include "model/Localize.h"
#include "yului/ui/KeyboardEvent.h"

namespace kelvra::ui {

DialogBase::DialogBase(yului::drawbot::SupplierInterface* supplier, const char* titleKey,
                       yului::ui::UI_Node* parent)
    : UI_Dialog(supplier, Localize(titleKey), {0, 0}, {300, 200}, false, parent) {}

bool DialogBase::UI_DoKeyboardEvent(yului::ui::UI_Node* target, const yului::ui::KeyboardEvent& event) {
  // Tab is taken here before the base class sees it; other keys go on to the base.
  if (event.GetCode() == yului::ui::keycode::kTab) return UI_DoAdvanceKeyboardFocus(target, event);
  return UI_Dialog::UI_DoKeyboardEvent(target, event);
}

void DialogBase::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_Dialog::UI_SizeChanged(localRect);
  // The content may be null, when no layout was built. Otherwise it fills the dialog from its own
  // origin.
  if (content_) content_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
}

void DialogBase::BuildLayout(const char* name, const yului::ui::UI_NodeFactory& factory) {
  content_ = layoutdialog::Build(*this, name, nodes_, factory);
}

void DialogBase::FrameGroup(const std::string& id) {
  // The temporary pointers returned by FindControl last until the call is over, so passing plain
  // pointers is enough.
  layoutdialog::FrameTitle(FindControl<yului::controls::UI_OutlineBox>(nodes_, id).get(),
                           FindControl<yului::controls::UI_StaticText>(nodes_, id + "_LABEL").get(), 0);
}

}  // namespace kelvra::ui
