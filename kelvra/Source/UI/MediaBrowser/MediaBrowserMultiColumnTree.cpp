/*
 * Installs the tree's drawing hooks once, at construction. The row colour hook calls back into the
 * object, so the selection colour is worked out from the keyboard focus at each call and no state
 * is kept.
 */
#include "Source/UI/MediaBrowser/MediaBrowserMultiColumnTree.h"

#include "yului/ui/Theme.h"

namespace MediaBrowser {

MediaBrowserMultiColumnTree::MediaBrowserMultiColumnTree() {
  SetBackgroundFunction([](yului::drawbot::DrawContext& context, const yului::ui::RectF& area) {
    context.FillRect(area, yului::ui::GetColor(277));
  });
  SetRowColourFunction(
      [this](const yului::controls::UI_MultiColumnTreeRow&) { return GetRowSelectionColor(); });
  SetWantsKeyboardFocus(true);
}

void MediaBrowserMultiColumnTree::DrawFrame(yului::drawbot::DrawContext&) {}

yului::ui::UI_Color MediaBrowserMultiColumnTree::GetRowSelectionColor() const {
  return yului::ui::GetColor(UI_HasKeyboardFocus(false) ? 234 : 235);
}

}  // namespace MediaBrowser
