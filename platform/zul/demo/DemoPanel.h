#pragma once

#include <string>

#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"

namespace zuldemo {

// A panel of the demo: its name, a colour of its kind and a counter that the
// Edit commands change and the layout keeps.
class DemoPanel : public yulworkspace::workspace::TabPanel {
 public:
  DemoPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
            const std::string& tabType);

  int GetCounter() const { return counter_; }
  void SetCounter(int counter);

  bool DoTabCommand(std::int32_t command) override;
  bool DoTabCommandEnablement(std::int32_t command, bool& enabled, bool& checked,
                              std::u16string& text) override;
  void DoSaveStateData(yulcore::proplist::PropList* state) override;
  void DoLoadStateData(yulcore::proplist::PropList* state) override;
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  bool DoFlyoutMenuCommand(std::uint32_t command) override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;

 private:
  int counter_ = 0;
};

class DemoPanelCreator : public yulworkspace::workspace::TabCreator {
 public:
  using TabCreator::TabCreator;
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;
};

}  // namespace zuldemo
