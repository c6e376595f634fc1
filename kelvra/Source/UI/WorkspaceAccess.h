#pragma once

#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/UI_Node.h"

namespace yulworkspace::workspace {
class Workspace;
}

namespace kelvra::ui {

// The running application's workspace, or null (no application, early in
// the start-up, late in the shut-down).
yulworkspace::workspace::Workspace* CurrentWorkspace();
// The workspace's main window, the parent of the program's dialogs; null
// when there is none.
yului::ui::UI_Node* MainWindowNode();
// The drawing supplier of the workspace, or the process's own when there
// is no workspace (dialogs opened by tests).
yului::drawbot::SupplierInterface* DialogSupplier();

}  // namespace kelvra::ui
