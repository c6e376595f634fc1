/*
 * Ties a node to a top-level Qt widget, made and registered with the node manager in the
 * constructor and unregistered in the destructor.
 */
#include "yului/ui/UI_Window.h"

#include <QString>

#include "yului/ui/EventPump.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_NodeManager.h"

namespace yului::ui {

UI_Window::UI_Window(std::u16string title, drawbot::SupplierP supplier) {
  // Qt requires an application object before any widget is made, so this stays ahead of the
  // NodeHostWidget below.
  EnsureApplication();
  UI_SetTopLevel(true);
  if (supplier) UI_SetDrawSupplier(std::move(supplier));
  auto* widget = new NodeHostWidget(this, nullptr);
  widget->setWindowTitle(QString::fromStdU16String(title));
  widget->setFocusPolicy(Qt::StrongFocus);
  UI_SetOwnWidget(widget, widget);
  UI_NodeManager::Get().RegisterWindow(this);
}

UI_Window::~UI_Window() { UI_NodeManager::Get().UnregisterWindow(this); }

// The cast relies on the constructor having set a NodeHostWidget as the own widget.
NodeHostWidget* UI_Window::GetWindowWidget() const { return static_cast<NodeHostWidget*>(UI_GetOwnWidget()); }

void UI_Window::SetTitle(const std::u16string& title) {
  if (QWidget* w = UI_GetOwnWidget()) w->setWindowTitle(QString::fromStdU16String(title));
}

void UI_Window::SetBackground(const UI_Color& color) {
  if (NodeHostWidget* w = GetWindowWidget()) w->SetBackground(color);
}

void UI_Window::ShowWindow() {
  QWidget* w = UI_GetOwnWidget();
  if (!w) return;
  RectF frame = UI_GetLocalRectF(true);
  // Adding 0.5 rounds to the nearest pixel, so 99.6 becomes 100; an empty frame leaves the
  // widget's size alone.
  if (frame.width > 0 && frame.height > 0)
    w->resize(static_cast<int>(frame.width + 0.5f), static_cast<int>(frame.height + 0.5f));
  w->show();
}

void UI_Window::CloseWindow() {
  if (QWidget* w = UI_GetOwnWidget()) w->close();
}

}  // namespace yului::ui
