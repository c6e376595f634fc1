#pragma once

#include <QEvent>
#include <QImage>
#include <QString>
#include <string>
#include <string_view>

#include "yului/ui/UI_Node.h"

namespace yului::harness {

class UiPump;

// Drives a node tree as a user would: pointer input to a node found by id
// (at its centre or a point of its own), keys to whichever widget has the
// focus, and screenshots. Every action drains the pump afterwards.
class UiDriver {
 public:
  UiDriver(UiPump& pump, ui::UI_Node* root) : pump_(pump), root_(root) {}

  // The node with `id` below the root; fails the test when there is none.
  ui::UI_NodeP Find(std::string_view id) const;
  template <class T>
  boost::intrusive_ptr<T> FindAs(std::string_view id) const {
    return boost::intrusive_ptr<T>(dynamic_cast<T*>(Find(id).get()));
  }

  void Click(std::string_view id) { Click(Find(id).get()); }
  void Click(ui::UI_Node* node);
  void ClickAt(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = {});
  void DoubleClickAt(ui::UI_Node* node, ui::PointF local);
  void Press(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button = Qt::LeftButton);
  void MoveTo(ui::UI_Node* node, ui::PointF local, Qt::MouseButtons buttons = Qt::LeftButton);
  void Release(ui::UI_Node* node, ui::PointF local, Qt::MouseButton button = Qt::LeftButton);
  // Press, `steps` moves and release, in the node's coordinates.
  void Drag(ui::UI_Node* node, ui::PointF from, ui::PointF to, int steps = 4);

  // A key press and release to the focused widget of the root's window.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {});
  // A key press only (for Escape during a drag, say).
  void KeyDown(Qt::Key key, Qt::KeyboardModifiers mods = {});
  void Type(const QString& text);

  // The root's window as it looks now.
  QImage Screenshot() const;
  // Writes the screenshot as a PNG; false when it cannot be written.
  bool SaveScreenshot(const std::string& path) const;

 private:
  QWidget* KeyTarget() const;
  QWidget* WidgetAt(ui::UI_Node* node, ui::PointF local, QPoint& at) const;
  void Mouse(QEvent::Type type, ui::UI_Node* node, ui::PointF local, Qt::MouseButton button,
             Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

  UiPump& pump_;
  ui::UI_Node* root_;
};

}  // namespace yului::harness
