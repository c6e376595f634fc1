/*
 * Shows a menu and blocks until the user chooses, unless the process-wide answerer is set and
 * replies instead.
 */
#include "yului/ui/PopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "yului/ui/UI_Node.h"

namespace yului::ui {

namespace {

PopupMenuAnswerer& Answerer() {
  static PopupMenuAnswerer answerer;
  return answerer;
}

}  // namespace

void SetPopupMenuAnswerer(PopupMenuAnswerer answerer) { Answerer() = std::move(answerer); }

std::uint32_t UI_DoPopupMenu(const utility::OS_Menu& menu, UI_Node* node, const RectF& rect, bool) {
  // Copied, so the answerer may replace itself while it runs.
  if (PopupMenuAnswerer answerer = Answerer()) return answerer(menu, node);
  QMenu popup;
  menu.FillQMenu(&popup);
  // Without a node the rectangle is taken as global coordinates.
  PointF at = node ? node->UI_LocalToGlobalF(PointF{rect.x, rect.Bottom()}) : PointF{rect.x, rect.Bottom()};
  // Keeps the node alive for the caller while the popup's nested event loop runs.
  UI_NodeP keep(node);
  QAction* chosen = popup.exec(QPoint(static_cast<int>(at.x), static_cast<int>(at.y)));
  return chosen ? chosen->data().toUInt() : 0;
}

}  // namespace yului::ui
