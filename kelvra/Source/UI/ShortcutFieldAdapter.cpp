/*
 * Creates shortcut fields for layouts and recognizes them by their dynamic type.
 */
#include "Source/UI/ShortcutFieldAdapter.h"

#include "Source/UI/ShortcutField.h"

namespace kelvra::ui {

ShortcutFieldAdapter::ShortcutFieldAdapter()
    : UI_NodeAdapterBase("zul::ShortcutField", Find("yului::controls::UI_InteractiveControlView"), true,
                         false) {}

const ShortcutFieldAdapter& ShortcutFieldAdapter::Get() {
  // Built on the first call, so a static initializer in another source file can use it whatever
  // the initialization order.
  static const ShortcutFieldAdapter adapter;
  return adapter;
}

yului::ui::UI_NodeP ShortcutFieldAdapter::Create() const {
  yului::ui::UI_NodeP field(new ShortcutField);
  field->UI_SetLocalRectF({0, 0, kDefaultWidth, kDefaultHeight});
  return field;
}

bool ShortcutFieldAdapter::Accepts(const yului::ui::UI_Node* node) const {
  // A null node gives false, as dynamic_cast passes null through.
  return dynamic_cast<const ShortcutField*>(node) != nullptr;
}

}  // namespace kelvra::ui
