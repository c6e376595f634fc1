#pragma once

#include <QWidget>

namespace qd::os {

class Window;

// The QWidget of a Window: hands each Qt event to the window, behind the
// error manager's top-level handler.
class WindowWidget : public QWidget {
 public:
  WindowWidget(Window* window, QWidget* parent);
  ~WindowWidget() override;

  Window* GetWindow() const { return window_; }
  void ForgetWindow() { window_ = nullptr; }
  // Posts the coalesced mouse-move event (one while any is pending).
  void PostMove();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  Window* window_;
};

}  // namespace qd::os
