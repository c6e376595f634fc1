#pragma once

#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"

namespace zuldemo {

// The demo's one built-in workspace, "Demo", from its layout resource.
class DemoWorkspaceProvider : public yulworkspace::workspace::BuiltInWorkspaceProviderBase {
 public:
  void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) override;
  yulworkspace::workspace::WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) override;
};

}  // namespace zuldemo
