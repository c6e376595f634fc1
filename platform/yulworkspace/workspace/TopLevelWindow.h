#pragma once

#include <functional>
#include <string>

#include "yului/ui/UI_Node.h"

class QMainWindow;
class QMenuBar;

namespace yulworkspace::workspace {

// The workspace's main window: a QMainWindow with the menu bar above and the
// node tree of the workspace as its client area. The window's node is the
// root; its rectangle is the client area. Closing the window does not close
// it: it asks the close handler, which decides whether the program ends.
class TopLevelWindow : public yului::ui::UI_Node {
 public:
  explicit TopLevelWindow(std::u16string title);
  ~TopLevelWindow() override;
  const char* UI_GetClassName() const override { return "yulworkspace::workspace::TopLevelWindow"; }

  QMainWindow* GetQMainWindow() const;
  // The native handle: the window's widget.
  QWidget* GetNativeWindow() const;

  void SetTitle(const std::u16string& title);
  std::u16string GetTitle() const;
  // The window's frame on the screen (its client area's position and size).
  void SetGlobalRect(const yului::ui::RectF& rect);
  yului::ui::RectF GetGlobalRect() const;
  void ShowWindow();
  bool IsWindowShown() const;
  // Brings the window to the front, restored when minimised.
  void Raise();

  // The menu bar becomes the window's (the window takes it over); null
  // removes it.
  void SetMenuBar(QMenuBar* bar);
  QMenuBar* GetMenuBar() const;

  // Asked when the user closes the window; the window stays open.
  void SetCloseRequestHandler(std::function<void()> handler) { closeRequest_ = std::move(handler); }
  void RequestClose();

 private:
  std::function<void()> closeRequest_;
};

using TopLevelWindowP = boost::intrusive_ptr<TopLevelWindow>;

}  // namespace yulworkspace::workspace
