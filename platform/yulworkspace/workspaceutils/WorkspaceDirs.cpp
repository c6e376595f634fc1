#include "yulworkspace/workspaceutils/WorkspaceDirs.h"

#include "shell/Dir.h"

namespace yulworkspace::workspaceutils {

WorkspaceDirs GetWorkspaceDirs(const std::u16string&) {
  // The preferences folder is the application's own already.
  std::u16string base = yulcore::filesupport::Dir::PrefDir().FullPath() + u"/Workspaces";
  return {base + u"/User", base + u"/Modified", base};
}

}  // namespace yulworkspace::workspaceutils
