#pragma once

#include <functional>
#include <string>

#include "yulworkspace/workspace/TabCreator.h"

namespace kelvra::ui {

// The tab creator of one panel kind: its type key ("Kelvra_FieldMonitor"),
// the panel's display name and the function that makes the panel.
class PanelTabCreator : public yulworkspace::workspace::TabCreator {
 public:
  using Factory = std::function<yulworkspace::workspace::TabPanel*(yulworkspace::workspace::Workspace*,
                                                                   yulworkspace::workspace::Frame*)>;
  PanelTabCreator(std::string tabType, Factory factory);
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;

 private:
  Factory factory_;
};

// One entry of the program's panel kinds (App::RegisterTabCreators).
struct PanelKind {
  const char* tabType;
  const char* nameKey;               // localisation key of the panel's name
  PanelTabCreator::Factory factory;  // null: a placeholder panel of that name
};

// The ten panel kinds in the order they are registered. A panel issue
// gives its kind's `factory` here.
const std::vector<PanelKind>& PanelKinds();

}  // namespace kelvra::ui
