/*
 * Passes the Audio panel's kind id to the base class and creates a new panel for the given
 * workspace and frame on request.
 */
#include "Source/UI/LevelMeters/LevelMeters_TabCreator.h"

#include "Source/UI/LevelMeters/LevelMeters_TabPanel.h"

namespace kelvra::ui {

LevelMeters_TabCreator::LevelMeters_TabCreator() : TabCreator(LevelMeters_TabPanel::kKindId) {}

yulworkspace::workspace::TabPanel* LevelMeters_TabCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  return new LevelMeters_TabPanel(workspace, frame);
}

}  // namespace kelvra::ui
