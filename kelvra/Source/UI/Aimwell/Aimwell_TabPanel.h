#pragma once

#include <cstdint>
#include <vector>

#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

class AimwellControls_SubView;

// The camera setup assistant's workspace panel: the layout "AimwellPanel"
// holding the assistant's controls, a Help item in its flyout. UI thread.
class Aimwell_TabPanel : public yulworkspace::workspace::TabPanel {
 public:
  static constexpr const char* kKindId = "Kelvra_Aimwell";
  static constexpr const char* kTabName = "$$$/Tabname/Aimwell=Camera Setup Assistant";
  static constexpr std::uint32_t kHelpCommand = 35709;

  Aimwell_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame);
  ~Aimwell_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::Aimwell_TabPanel"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  // Help opens the help page; every command reports false.
  bool DoFlyoutMenuCommand(std::uint32_t command) override;
  void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) override;

  AimwellControls_SubView* GetControls() const { return controls_.get(); }

 private:
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<AimwellControls_SubView> controls_;
};

}  // namespace kelvra::ui
