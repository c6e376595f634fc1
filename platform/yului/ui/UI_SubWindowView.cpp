#include "yului/ui/UI_SubWindowView.h"

#include "yului/ui/NodeHostWidget.h"

namespace yului::ui {

UI_SubWindowView::UI_SubWindowView() = default;

QWidget* UI_SubWindowView::GetPlatformWindow(bool create) {
  if (!made_ && create) {
    made_ = true;
    // The view's own widget also draws the view's drawn children, above
    // nothing: windows attached to it are its child widgets.
    auto* widget = new NodeHostWidget(this, nullptr);
    UI_SetOwnWidget(widget, widget);
  }
  return UI_GetOwnWidget();
}

}  // namespace yului::ui
