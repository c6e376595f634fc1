#pragma once

#include <string>

#include "yului/ui/UI_Node.h"

namespace yului::ui {

// A top-level window whose content is a node tree. The window's node is the
// root: its rectangle is the window's client area, and resizing the window
// resizes the node.
class UI_Window : public UI_Node {
 public:
  explicit UI_Window(std::u16string title = {}, drawbot::SupplierP supplier = nullptr);
  ~UI_Window() override;

  const char* UI_GetClassName() const override { return "yului::ui::UI_Window"; }

  void SetTitle(const std::u16string& title);
  void SetBackground(const UI_Color& color);
  // Shows the window at its node's size.
  void ShowWindow();
  void CloseWindow();
  NodeHostWidget* GetWindowWidget() const;
};

}  // namespace yului::ui
