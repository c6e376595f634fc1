#pragma once

#include "Source/UI/Scopes/Scope_TabPanel.h"

namespace kelvra::ui {

// The Vectorscope panel: one scope type, no flyout items; its set is the preferences' "VectorScopePanel".
class VectorScope_TabPanel : public Scope_TabPanel {
 public:
  static constexpr const char* kKindId = "Kelvra_VectorScope";
  static constexpr const char* kTabName = "$$$/Tabname/VectorScope=Vectorscope";

  VectorScope_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame);
  const char* UI_GetClassName() const override { return "kelvra::ui::VectorScope_TabPanel"; }
};

}  // namespace kelvra::ui
