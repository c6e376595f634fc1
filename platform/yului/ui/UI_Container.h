#pragma once

#include "yului/ui/UI_Node.h"

namespace yului::ui {

// A node that holds other nodes.
class UI_Container : public UI_Node {
 public:
  const char* UI_GetClassName() const override { return "yului::ui::UI_Container"; }
};

// A container that is a view of its own (panels derive from it).
class UI_SubView : public UI_Container {
 public:
  const char* UI_GetClassName() const override { return "yului::ui::UI_SubView"; }
};

}  // namespace yului::ui
