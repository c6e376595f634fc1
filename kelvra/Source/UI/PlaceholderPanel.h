#pragma once

#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

// A panel whose real content is not built yet: its name in the middle of
// an empty panel. It stands in for each panel kind until that kind's own
// panel class exists. Waveform Monitor and Histogram placeholders enter the
// application's scope-panel list (the Window menu) as those panels do.
class PlaceholderPanel : public yulworkspace::workspace::TabPanel {
 public:
  PlaceholderPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
                   std::string tabType, std::u16string name);
  ~PlaceholderPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::PlaceholderPanel"; }
  void UI_Draw(yului::drawbot::DrawContext& context) override;
};

}  // namespace kelvra::ui
