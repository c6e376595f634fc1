#pragma once

#include "yului/ui/UI_NodeAdapterBase.h"

namespace kelvra::ui {

// Makes layouts able to create a ShortcutField by the name
// "zul::ShortcutField", as a kind of the toolkit's interactive control. One
// instance lives for the whole program; it is made the first time Get is
// called, which the field's own source file does while the program loads.
class ShortcutFieldAdapter : public yului::ui::UI_NodeAdapterBase {
 public:
  static const ShortcutFieldAdapter& Get();

  // The size a field has before a layout gives it one.
  static constexpr float kDefaultWidth = 80;
  static constexpr float kDefaultHeight = 19;

  yului::ui::UI_NodeP Create() const override;
  bool Accepts(const yului::ui::UI_Node* node) const override;
  // The field has no settings beyond those of the interactive control.
  void Apply(yului::ui::UI_Node&, yului::ui::UI_LayoutSection&) const override {}

 private:
  ShortcutFieldAdapter();
};

}  // namespace kelvra::ui
