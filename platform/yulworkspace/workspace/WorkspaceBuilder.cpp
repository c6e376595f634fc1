/*
 * Writes a rectangle into a layout under the "mainWindow" keys that Workspace::ApplyLayout reads,
 * adding no range check of its own.
 */
#include "yulworkspace/workspace/WorkspaceBuilder.h"

namespace yulworkspace::workspace {

void SetMainWindowGlobalRect(yulcore::proplist::PropList& layout, const yului::ui::RectF& rect) {
  yulcore::proplist::PropList& win = layout.SetList("mainWindow");
  win.SetFloat("left", rect.x);
  win.SetFloat("top", rect.y);
  win.SetFloat("width", rect.width);
  win.SetFloat("height", rect.height);
}

}  // namespace yulworkspace::workspace
