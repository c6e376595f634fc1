#pragma once

#include <boost/intrusive_ptr.hpp>
#include <vector>

#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

class LevelMetersView;

// The workspace's Audio panel: the layout "LevelMeters", whose one view is
// the level meters with the mute button. Opening and closing are usage
// events. UI thread.
class LevelMeters_TabPanel : public yulworkspace::workspace::TabPanel {
 public:
  static constexpr const char* kKindId = "Kelvra_LevelMeters";
  static constexpr const char* kTabName = "$$$/Tabname/LevelMeters=Audio";

  LevelMeters_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame);
  ~LevelMeters_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::LevelMeters_TabPanel"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) override;

  LevelMetersView* GetView() const { return view_.get(); }

 private:
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<LevelMetersView> view_;
};

}  // namespace kelvra::ui
