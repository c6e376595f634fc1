#pragma once

#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"

namespace kelvra::ui {

// The four built-in workspaces: Production (the default), Pre Production,
// Calibration and Full Screen, each a layout resource of the program, laid
// over the first monitor.
class WorkspaceProvider : public yulworkspace::workspace::BuiltInWorkspaceProviderBase {
 public:
  void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) override;
  yulworkspace::workspace::WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) override;

  // The localised name of the default workspace, "Production".
  static std::u16string ProductionName();
};

}  // namespace kelvra::ui
