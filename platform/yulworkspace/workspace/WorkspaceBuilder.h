#pragma once

#include "yulcore/proplist/PropList.h"
#include "yului/ui/Geometry.h"

namespace yulworkspace::workspace {

class Workspace;

// A layout to build a workspace from (see Workspace for its keys), as a
// built-in workspace provider hands it over.
class WorkspaceBuilder {
 public:
  // The two flags are accepted for the callers' sake and have no effect here.
  explicit WorkspaceBuilder(Workspace* workspace, bool = true, bool = true) : workspace_(workspace) {}
  virtual ~WorkspaceBuilder() = default;

  Workspace* GetWorkspace() const { return workspace_; }
  yulcore::proplist::PropList& GetPropList() { return layout_; }
  const yulcore::proplist::PropList& GetPropList() const { return layout_; }

 private:
  Workspace* workspace_;
  yulcore::proplist::PropList layout_;
};

// Sets the main window's rectangle (screen units) in a layout.
void SetMainWindowGlobalRect(yulcore::proplist::PropList& layout, const yului::ui::RectF& rect);

}  // namespace yulworkspace::workspace
