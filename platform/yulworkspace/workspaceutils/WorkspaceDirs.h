#pragma once

#include <string>

namespace yulworkspace::workspaceutils {

// The three folders of an application's workspaces, all in the "Workspaces"
// folder of the user preferences: the user's own workspaces ("User"), the
// built-in workspaces as the user changed them ("Modified"), and the folder
// that holds the layout last used ("Workspaces" itself). None is created here.
struct WorkspaceDirs {
  std::u16string user;
  std::u16string modified;
  std::u16string lastUsed;
};

WorkspaceDirs GetWorkspaceDirs(const std::u16string& appName);

}  // namespace yulworkspace::workspaceutils
