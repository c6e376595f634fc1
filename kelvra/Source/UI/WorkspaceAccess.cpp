/*
 * Finds the workspace through the application on each call and caches neither, so callers get null
 * or a fallback while one is absent.
 */
#include "Source/UI/WorkspaceAccess.h"

#include "yulworkspace/workspace/Workspace.h"
#include "zul/app/App.h"

namespace kelvra::ui {

yulworkspace::workspace::Workspace* CurrentWorkspace() {
  zul::app::App* app = zul::app::App::GetApp();
  return app != nullptr ? app->GetWorkspace() : nullptr;
}

yului::ui::UI_Node* MainWindowNode() {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  return workspace != nullptr ? workspace->GetMainTopLevelWindow() : nullptr;
}

yului::drawbot::SupplierInterface* DialogSupplier() {
  // The workspace's supplier wins whenever one exists; the fallback below is made on the first
  // call without.
  if (yulworkspace::workspace::Workspace* workspace = CurrentWorkspace()) return workspace->GetDrawSupplier();
  // Kept for the whole process: it must outlive every dialog that used it.
  static yului::drawbot::SupplierInterface* own = yului::drawbot::NewOSSupplier().detach();
  return own;
}

}  // namespace kelvra::ui
