#pragma once

#include "yului/ui/UI_Container.h"

namespace yului::ui {

// A view that owns a child window of the platform (a QWidget) for content
// that draws itself, such as the monitor's picture. The program's views
// derive from it and attach their own windows to GetPlatformWindow.
class UI_SubWindowView : public UI_SubView {
 public:
  UI_SubWindowView();
  const char* UI_GetClassName() const override { return "yului::ui::UI_SubWindowView"; }

  // The view's window; made on first request when `create` is true (null
  // otherwise until then).
  QWidget* GetPlatformWindow(bool create = true);

 private:
  bool made_ = false;
};

}  // namespace yului::ui
