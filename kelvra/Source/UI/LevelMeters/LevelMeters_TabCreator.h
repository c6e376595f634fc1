/*
 * Declares the factory through which the workspace obtains an Audio panel; it adds no state to its
 * base, and each call makes another panel.
 */
#pragma once

#include "yulworkspace/workspace/TabCreator.h"

namespace kelvra::ui {

// Makes the workspace's Audio panel ("Kelvra_LevelMeters").
class LevelMeters_TabCreator : public yulworkspace::workspace::TabCreator {
 public:
  LevelMeters_TabCreator();
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;
};

}  // namespace kelvra::ui
