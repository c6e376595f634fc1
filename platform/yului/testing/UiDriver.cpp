/*
 * Turns a test's user actions into Qt events and delivers them to real widgets. Pointer actions
 * all meet in Mouse, which lets WidgetAt turn a node and a point inside it into a widget and a
 * pixel; key actions go to the widget that KeyTarget picks. Once the event is out the pump is
 * drained, so the caller sees the settled UI.
 */
#include "yului/testing/UiDriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cmath>

#include "yului/testing/UiPump.h"
#include "yului/ui/NodeHostWidget.h"

namespace yului::harness {

// The root is compared first, since the search from it is for the nodes below. A miss is reported
// here, and the pointer methods then ignore the null node, so one wrong id gives one failure and
// no crash.
ui::UI_NodeP UiDriver::Find(std::string_view id) const {
  ui::UI_NodeP node = root_->GetID() == id ? ui::UI_NodeP(root_) : root_->UI_ChildGetFromID(id);
  if (!node) ADD_FAILURE() << "no node \"" << id << "\"";
  return node;
}

// A node with its own widget and no host takes `local` as it is, only rounded: (10.5, 4.4) becomes
// pixel (11, 4). Any other node is drawn in a host, so the point first goes through the matrix
// that the host lookup fills in. Null means there is no widget to send to.
QWidget* UiDriver::WidgetAt(ui::UI_Node* node, ui::PointF local, QPoint& at) const {
  if (QWidget* own = node->UI_GetOwnWidget(); own && !node->UI_GetHostWidget()) {
    at = QPoint(static_cast<int>(std::lround(local.x)), static_cast<int>(std::lround(local.y)));
    return own;
  }
  ui::Matrix m;
  QWidget* host = node->UI_GetHostWidget(&m);
  if (!host) return nullptr;
  ui::PointF p = m.Map(local);
  at = QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  // As the window system would: the event goes to the widget under the
  // point (a scroll view's content, an edit).
  if (QWidget* child = host->childAt(at)) {
    // The event position must be relative to the widget that receives it, so it is mapped again
    // from the host to the child.
    at = child->mapFrom(host, at);
    return child;
  }
  return host;
}

// `button` is the one that changed and `buttons` those held after the event, as Qt has it: a left
// press passes left and left, its release left and none, a move none and whatever is held.
void UiDriver::Mouse(QEvent::Type type, ui::UI_Node* node, ui::PointF local, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  if (!node) return;
  QPoint at;
  QWidget* widget = WidgetAt(node, local, at);
  if (!widget) {
    ADD_FAILURE() << "node \"" << node->GetID() << "\" is not in a window";
    return;
  }
  // Qt gives click focus only for presses from the window system; a
  // synthetic press gets the same treatment here.
  if (type == QEvent::MouseButtonPress && (widget->focusPolicy() & Qt::ClickFocus))
    widget->setFocus(Qt::MouseFocusReason);
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, mods);
  QApplication::sendEvent(widget, &event);
  pump_.Drain();
}

void UiDriver::Click(ui::UI_Node* node) {
  if (!node) return;
  ui::RectF r = node->UI_GetLocalRectF(false);
  ClickAt(node, {r.width / 2, r.height / 2});
}

void UiDriver::ClickAt(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button,
                       Qt::KeyboardModifiers mods) {
  Mouse(QEvent::MouseButtonPress, node, local, button, button, mods);
  Mouse(QEvent::MouseButtonRelease, node, local, button, Qt::NoButton, mods);
}

// Qt's order for a double click is press, release, double click, release: the double-click event
// stands in for the second press.
void UiDriver::DoubleClickAt(ui::UI_Node* node, ui::PointF local) {
  ClickAt(node, local);
  Mouse(QEvent::MouseButtonDblClick, node, local, Qt::LeftButton, Qt::LeftButton, {});
  Mouse(QEvent::MouseButtonRelease, node, local, Qt::LeftButton, Qt::NoButton, {});
}

void UiDriver::Press(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button) {
  Mouse(QEvent::MouseButtonPress, node, local, button, button, {});
}

void UiDriver::MoveTo(ui::UI_Node* node, ui::PointF local, Qt::MouseButtons buttons) {
  Mouse(QEvent::MouseMove, node, local, Qt::NoButton, buttons, {});
}

void UiDriver::Release(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button) {
  Mouse(QEvent::MouseButtonRelease, node, local, button, Qt::NoButton, {});
}

// The moves are evenly spaced and the last one lands on `to`, so the release adds no movement:
// from x 0 to 100 in 4 steps they go to 25, 50, 75 and 100. Each point is mapped to a widget anew,
// with the pump drained in between.
void UiDriver::Drag(ui::UI_Node* node, ui::PointF from, ui::PointF to, int steps) {
  Press(node, from);
  for (int i = 1; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps);
    MoveTo(node, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
  }
  Release(node, to);
}

// The application's focus widget counts only if it is in the root's window, so keys do not stray
// into another window. A root without a widget of its own has no window to compare and takes
// whatever has the focus; on null the callers send nothing.
QWidget* UiDriver::KeyTarget() const {
  QWidget* window = root_->UI_GetOwnWidget() ? root_->UI_GetOwnWidget()->window() : nullptr;
  QWidget* focus = QApplication::focusWidget();
  if (focus && window && focus->window() == window) return focus;
  if (window) {
    // The window may not be the active one offscreen: use its focus widget.
    if (QWidget* f = window->focusWidget()) return f;
    if (ui::NodeHostWidget* host = root_->UI_GetHostWidget()) return host;
    return window;
  }
  return focus;
}

void UiDriver::Key(Qt::Key key, Qt::KeyboardModifiers mods) {
  if (QWidget* target = KeyTarget()) QTest::keyClick(target, key, mods);
  pump_.Drain();
}

void UiDriver::KeyDown(Qt::Key key, Qt::KeyboardModifiers mods) {
  if (QWidget* target = KeyTarget()) QTest::keyPress(target, key, mods);
  pump_.Drain();
}

void UiDriver::Type(const QString& text) {
  if (QWidget* target = KeyTarget()) QTest::keyClicks(target, text);
  pump_.Drain();
}

QImage UiDriver::Screenshot() const {
  QWidget* w = root_->UI_GetOwnWidget();
  if (!w) w = root_->UI_GetHostWidget();
  if (!w) return {};
  // Pending layout and paint work is done before the picture is taken.
  pump_.Drain();
  return w->grab().toImage();
}

bool UiDriver::SaveScreenshot(const std::string& path) const {
  QImage image = Screenshot();
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

}  // namespace yului::harness
