#pragma once

#include <QWidget>

#include "yului/ui/UI_Node.h"

namespace yului::ui {

// The widget that draws a node (its owner) and every drawn descendant, and
// routes Qt's pointer and key events into the node tree: pointer events go
// to the node under the pointer (to the node that took the capture with a
// button press, until release) and bubble up its ancestors; key events go
// to the focused node of the window and bubble likewise. Tab that nobody
// handles walks the toolkit's own focus order.
class NodeHostWidget : public QWidget {
 public:
  NodeHostWidget(UI_Node* owner, QWidget* parent);
  ~NodeHostWidget() override;

  UI_Node* GetOwner() const { return owner_; }
  void ForgetOwner() { owner_ = nullptr; }
  // The colour the widget is cleared with before the nodes draw.
  void SetBackground(const UI_Color& color);

  // Routing entries, also used by widgets of nodes that draw themselves (a
  // text edit hands Tab and Escape here).
  static bool DispatchKey(UI_Node* target, const KeyboardEvent& event);
  static bool DispatchMouse(UI_Node* target, const MouseEvent& event);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  PointF RootPoint(const QPointF& pos) const;
  UI_Node* HitAt(const QPointF& pos) const;
  void HandleKey(QKeyEvent* event);

  // A node the widget remembers between events. The owner is held by
  // pointer only: it owns this widget, and a counted reference to it would
  // keep both alive for ever.
  class Held {
   public:
    void Set(UI_Node* node, UI_Node* owner) {
      isOwner_ = node && node == owner;
      node_ = isOwner_ ? nullptr : UI_NodeP(node);
    }
    UI_Node* Get(UI_Node* owner) const { return isOwner_ ? owner : node_.get(); }
    void Reset() { Set(nullptr, nullptr); }

   private:
    UI_NodeP node_;
    bool isOwner_ = false;
  };

  UI_Node* owner_;
  Held capture_;
  Held hover_;
  QColor background_;
  bool hasBackground_ = false;
};

}  // namespace yului::ui
