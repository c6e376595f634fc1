#pragma once

#include "Source/UI/Scopes/Scope_TabPanel.h"

namespace kelvra::ui {

// The Histogram panel: the histograms of luma and of each RGB channel.
class Histogram_TabPanel : public Scope_TabPanel {
 public:
  static constexpr const char* kKindId = "Kelvra_Histogram";
  static constexpr const char* kTabName = "$$$/Tabname/Histogram=Histogram";

  Histogram_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame);
  const char* UI_GetClassName() const override { return "kelvra::ui::Histogram_TabPanel"; }
};

}  // namespace kelvra::ui
