/*
 * Turns the Qt events of one widget into calls on the Window it belongs to. Calls into the window
 * run inside yului::ui::Guarded, and handlers test window_ first because the pointer can be
 * cleared while the widget lives on. event() sees events before the specialised handlers and takes
 * key presses itself. Mouse moves go in two steps: mouseMoveEvent hands over a position, and the
 * event sent by PostMove comes back through event() as HandleMouseMove.
 */
#include "framework/os/window/WindowWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextCharFormat>
#include <QWheelEvent>

#include "framework/os/window/Window.h"
#include "yului/ui/Guard.h"

namespace qd::os {

namespace {

// The number is only known at run time, so event() compares it under default instead of in a case
// label.
const QEvent::Type kMoveEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Buttons other than left and right become 0 and are still passed on.
int ButtonOf(Qt::MouseButton b) { return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : 0; }

}  // namespace

WindowWidget::WindowWidget(Window* window, QWidget* parent) : QWidget(parent), window_(window) {
  // Without tracking, Qt reports moves only while a button is held.
  setMouseTracking(true);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  // Qt does not clear the background first, so painting has to cover the whole exposed rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setFocusPolicy(Qt::ClickFocus);
}

WindowWidget::~WindowWidget() {
  // window_ is cleared before the call, so an event that arrives during HandleDestroyed finds no
  // window. After ForgetWindow nothing is reported.
  if (Window* w = window_) {
    window_ = nullptr;
    yului::ui::Guarded([&] { w->HandleDestroyed(); });
  }
}

void WindowWidget::PostMove() { QCoreApplication::postEvent(this, new QEvent(kMoveEvent)); }

bool WindowWidget::event(QEvent* e) {
  if (!window_) return QWidget::event(e);
  Window* w = window_;
  switch (e->type()) {
    case QEvent::KeyPress: {
      // Tab and Backtab are the window's keys, not Qt's focus chain.
      auto* key = static_cast<QKeyEvent*>(e);
      yului::ui::Guarded([&] { w->HandleKeyPress(key->key(), key->modifiers(), key->text()); });
      return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      // Breaks instead of returning, so Qt's own handling still follows.
      yului::ui::Guarded([&] { w->HandleActivation(e->type() == QEvent::WindowActivate); });
      break;
    case QEvent::KeyboardLayoutChange:
    case QEvent::LocaleChange:
      yului::ui::Guarded([&] { w->DetectInputLanguage(); });
      break;
    default:
      if (e->type() == kMoveEvent) {
        yului::ui::Guarded([&] { w->HandleMouseMove(); });
        return true;
      }
      break;
  }
  return QWidget::event(e);
}

void WindowWidget::paintEvent(QPaintEvent* e) {
  if (!window_) return;
  QPainter painter(this);
  yului::ui::Guarded([&] { window_->HandlePaint(painter, e->rect()); });
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
  if (window_)
    yului::ui::Guarded([&] {
      window_->HandlePress(ButtonOf(e->button()), static_cast<float>(e->position().x()),
                           static_cast<float>(e->position().y()), false);
    });
}

void WindowWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends the second press of a double click here instead of to mousePressEvent, so each press
  // is reported once.
  if (window_)
    yului::ui::Guarded([&] {
      window_->HandlePress(ButtonOf(e->button()), static_cast<float>(e->position().x()),
                           static_cast<float>(e->position().y()), true);
    });
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (window_)
    yului::ui::Guarded([&] {
      window_->HandleRelease(ButtonOf(e->button()), static_cast<float>(e->position().x()),
                             static_cast<float>(e->position().y()));
    });
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
  if (window_)
    yului::ui::Guarded([&] {
      window_->HandleMouseMoveQueued(static_cast<float>(e->position().x()),
                                     static_cast<float>(e->position().y()));
    });
}

void WindowWidget::wheelEvent(QWheelEvent* e) {
  if (window_)
    yului::ui::Guarded([&] {
      // Qt counts 120 units to a wheel notch: 120 gives 1, -60 gives -0.5. Horizontal scrolling is
      // not read.
      window_->HandleWheel(static_cast<float>(e->position().x()), static_cast<float>(e->position().y()),
                           static_cast<float>(e->angleDelta().y()) / 120.f);
    });
}

void WindowWidget::keyPressEvent(QKeyEvent* e) {
  if (window_) yului::ui::Guarded([&] { window_->HandleKeyPress(e->key(), e->modifiers(), e->text()); });
}

void WindowWidget::keyReleaseEvent(QKeyEvent* e) {
  if (window_) yului::ui::Guarded([&] { window_->HandleKeyRelease(e->key()); });
}

void WindowWidget::inputMethodEvent(QInputMethodEvent* e) {
  if (!window_) return;
  // Both stay 0 without matching attributes. Two passes are needed because the cursor may be
  // listed after the formats: a cursor at 1 and a format run from 1 of length 2 give cursor 1,
  // target 2.
  int cursor = 0, target = 0;
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) cursor = a.start;
  }
  // The clause being converted: the formatted run that starts at the cursor.
  for (const QInputMethodEvent::Attribute& a : e->attributes()) {
    if (a.type == QInputMethodEvent::TextFormat && a.start == cursor) target = a.length;
  }
  yului::ui::Guarded(
      [&] { window_->HandleInputMethod(e->preeditString(), e->commitString(), cursor, target); });
  e->accept();
}

QVariant WindowWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (window_ && query == Qt::ImCursorRectangle) {
    float x = 0, y = 0;
    yului::ui::Guarded([&] { window_->GetCaretPosition(x, y); });
    // Places the input method's popup at the caret; fractions are cut off, and x and y stay 0 if
    // the call does not set them.
    return QRect(static_cast<int>(x), static_cast<int>(y), 1, 16);
  }
  if (query == Qt::ImEnabled) return true;
  return QWidget::inputMethodQuery(query);
}

void WindowWidget::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (window_) yului::ui::Guarded([&] { window_->HandleFocus(true); });
}

void WindowWidget::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  if (window_) yului::ui::Guarded([&] { window_->HandleFocus(false); });
}

void WindowWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Qt has already applied the new geometry here, so width() and height() are the new size.
  if (window_)
    yului::ui::Guarded(
        [&] { window_->HandleResize(static_cast<float>(width()), static_cast<float>(height())); });
}

void WindowWidget::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  if (window_)
    yului::ui::Guarded([&] { window_->HandleMove(static_cast<float>(x()), static_cast<float>(y())); });
}

void WindowWidget::closeEvent(QCloseEvent* e) {
  // A close from the window system (the title bar) asks the window; the
  // window destroys this widget itself.
  e->ignore();
  // The event was ignored above, so Qt keeps the widget. Nothing touches the widget after this
  // call, since Close may destroy it.
  if (Window* w = window_) yului::ui::Guarded([&] { w->Close(false); });
}

}  // namespace qd::os
