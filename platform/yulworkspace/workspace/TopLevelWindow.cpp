/*
 * Wraps a QMainWindow in a UI node whose own widget is the window's central widget. The other
 * methods reach the window through that widget, and do nothing or return an empty result once it
 * is gone. A close by the user becomes a call to the close handler, and the window itself is
 * destroyed only with the node.
 */
#include "yulworkspace/workspace/TopLevelWindow.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <cmath>

#include "yului/ui/EventPump.h"
#include "yului/ui/Guard.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_NodeManager.h"

namespace yulworkspace::workspace {

namespace {

// The window: closing it (title bar, the window manager) only asks.
class MainWindowWidget : public QMainWindow {
 public:
  explicit MainWindowWidget(TopLevelWindow* node) : node_(node) {}
  void ForgetNode() { node_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignored before anything else, so the window stays open whatever the handler does. The node
    // is null once its destructor has begun detaching the window.
    event->ignore();
    if (!node_) return;
    yului::ui::UI_NodeGuard keep(node_);
    yului::ui::Guarded([&] { node_->RequestClose(); });
  }

 private:
  TopLevelWindow* node_;
};

}  // namespace

TopLevelWindow::TopLevelWindow(std::u16string title) {
  yului::ui::EnsureApplication();
  UI_SetTopLevel(true);
  auto* window = new MainWindowWidget(this);
  window->setWindowTitle(QString::fromStdU16String(title));
  // The node's destructor deletes the window, so Qt must not delete it on close as well.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // The node's own widget is the client area (the central widget), so the
  // node's size is the client area's and the menu bar lies outside it.
  auto* content = new yului::ui::NodeHostWidget(this, window);
  content->setFocusPolicy(Qt::StrongFocus);
  window->setCentralWidget(content);
  UI_SetOwnWidget(content, content);
  yului::ui::UI_NodeManager::Get().RegisterWindow(this);
}

TopLevelWindow::~TopLevelWindow() {
  yului::ui::UI_NodeManager::Get().UnregisterWindow(this);
  if (QMainWindow* window = GetQMainWindow()) {
    // Both widgets drop their pointer to the node before the deletion, because events sent while
    // Qt tears the window down would otherwise reach a partly destroyed node. Deleting the window
    // also deletes the content widget, its child.
    static_cast<MainWindowWidget*>(window)->ForgetNode();
    if (auto* content = static_cast<yului::ui::NodeHostWidget*>(UI_GetOwnWidget())) content->ForgetOwner();
    delete window;
  }
}

QMainWindow* TopLevelWindow::GetQMainWindow() const {
  QWidget* content = UI_GetOwnWidget();
  return content ? qobject_cast<QMainWindow*>(content->window()) : nullptr;
}

QWidget* TopLevelWindow::GetNativeWindow() const { return GetQMainWindow(); }

void TopLevelWindow::SetTitle(const std::u16string& title) {
  if (QMainWindow* w = GetQMainWindow()) w->setWindowTitle(QString::fromStdU16String(title));
}

std::u16string TopLevelWindow::GetTitle() const {
  QMainWindow* w = GetQMainWindow();
  return w ? w->windowTitle().toStdU16String() : std::u16string();
}

void TopLevelWindow::SetGlobalRect(const yului::ui::RectF& rect) {
  QMainWindow* w = GetQMainWindow();
  // An empty rectangle leaves the window's present geometry in place.
  if (!w || rect.Empty()) return;
  // Rounds to the nearest pixel, so 99.6 becomes 100 where a plain cast would give 99. The
  // geometry leaves out the title bar and borders, as in GetGlobalRect, so a rectangle read there
  // can be set again here.
  w->setGeometry(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

yului::ui::RectF TopLevelWindow::GetGlobalRect() const {
  QMainWindow* w = GetQMainWindow();
  if (!w) return {};
  QRect g = w->geometry();
  return {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
          static_cast<float>(g.height())};
}

void TopLevelWindow::ShowWindow() {
  if (QMainWindow* w = GetQMainWindow()) w->show();
}

bool TopLevelWindow::IsWindowShown() const {
  QMainWindow* w = GetQMainWindow();
  return w && w->isVisible();
}

void TopLevelWindow::Raise() {
  QMainWindow* w = GetQMainWindow();
  if (!w) return;
  // Raising alone does not bring back a minimized window, so it is restored first.
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
}

void TopLevelWindow::SetMenuBar(QMenuBar* bar) {
  QMainWindow* w = GetQMainWindow();
  if (!w) return;
  // Qt disposes of a menu bar that is replaced.
  w->setMenuWidget(bar);
}

QMenuBar* TopLevelWindow::GetMenuBar() const {
  QMainWindow* w = GetQMainWindow();
  // Gives null when the menu widget is not a QMenuBar.
  return w ? qobject_cast<QMenuBar*>(w->menuWidget()) : nullptr;
}

void TopLevelWindow::RequestClose() {
  // Calls a copy, so the handler may replace closeRequest_ while it is running.
  if (std::function<void()> handler = closeRequest_) handler();
}

}  // namespace yulworkspace::workspace
