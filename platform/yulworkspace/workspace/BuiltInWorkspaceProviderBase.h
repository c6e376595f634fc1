#pragma once

#include <string>
#include <vector>

namespace yulworkspace::workspace {

class WorkspaceBuilder;

// The program's built-in workspaces: their display names and, for a name,
// the layout to build.
class BuiltInWorkspaceProviderBase {
 public:
  virtual ~BuiltInWorkspaceProviderBase();
  // Appends the display names, in the order the menu lists them.
  virtual void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) = 0;
  virtual bool SupportsLocalizedWorkspaceNames() const { return true; }
  // The localisation keys behind the names (none by default).
  virtual void GetWorkspaceStringKeys(std::vector<std::string>& keys) const;
  // The layout of the workspace named `name` (the caller owns it), or null
  // when the name is not one of the built-in workspaces.
  virtual WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) = 0;
};

}  // namespace yulworkspace::workspace
