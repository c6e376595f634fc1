/*
 * Translates Qt's events into the toolkit's and sends them through the node tree of one owner.
 * Pointer events are hit-tested in the owner and key events start at the focused node; both then
 * climb the parents until a node reports them handled. The capture and hover nodes carry state
 * between pointer events: a press sets the capture, which turns moves into drags and suspends
 * hover tracking. Calls into nodes run inside Guarded, with the nodes concerned held by reference,
 * because a handler may change the tree. After ForgetOwner the handlers do nothing of their own.
 */
#include "yului/ui/NodeHostWidget.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QWheelEvent>

#include "yului/ui/Guard.h"

namespace yului::ui {

namespace {

Modifiers ModifiersOf(Qt::KeyboardModifiers qm) {
  Modifiers mods;
  if (qm & Qt::ShiftModifier) mods.Set(modifier::kShift);
  if (qm & Qt::AltModifier) mods.Set(modifier::kAlt);
  if (qm & Qt::ControlModifier) mods.Set(modifier::kCommand);
  return mods;
}

// Other buttons, such as back and forward, become kNoButton; their events are still dispatched.
MouseEvent::Button ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton:
      return MouseEvent::kLeft;
    case Qt::RightButton:
      return MouseEvent::kRight;
    case Qt::MiddleButton:
      return MouseEvent::kMiddle;
    default:
      return MouseEvent::kNoButton;
  }
}

}  // namespace

NodeHostWidget::NodeHostWidget(UI_Node* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

NodeHostWidget::~NodeHostWidget() = default;

void NodeHostWidget::SetBackground(const UI_Color& color) {
  background_ = color.ToQColor();
  hasBackground_ = true;
  update();
}

// Adds the owner's offset from the root and takes off its scroll offset. With the owner at (10,
// 20) and scrolled by (0, 5), widget position (3, 4) becomes (13, 19).
PointF NodeHostWidget::RootPoint(const QPointF& pos) const {
  Matrix m = owner_->ToRoot();
  PointF scroll = owner_->UI_GetScrollOffset();
  return {static_cast<float>(pos.x()) + m.dx - scroll.x, static_cast<float>(pos.y()) + m.dy - scroll.y};
}

UI_Node* NodeHostWidget::HitAt(const QPointF& pos) const {
  return owner_->UI_HitTest({static_cast<float>(pos.x()), static_cast<float>(pos.y())});
}

// Offers the event to the target and then to each ancestor until one handles it; the original
// target is passed along at every step. A null target is allowed and gives false.
bool NodeHostWidget::DispatchMouse(UI_Node* target, const MouseEvent& event) {
  bool handled = false;
  UI_NodeP keep(target);
  Guarded([&] {
    // The counted pointer keeps the current node alive through its own handler, so its parent can
    // still be read afterwards.
    for (UI_NodeP n(target); n && !handled; n = n->UI_GetParent())
      handled = n->UI_DoMouseEvent(target, event);
  });
  return handled;
}

// Bubbles like DispatchMouse, but the target must not be null, because the Tab fallback calls it
// directly.
bool NodeHostWidget::DispatchKey(UI_Node* target, const KeyboardEvent& event) {
  bool handled = false;
  UI_NodeP keep(target);
  Guarded([&] {
    for (UI_NodeP n(target); n && !handled; n = n->UI_GetParent())
      handled = n->UI_DoKeyboardEvent(target, event);
    // Shift is not excluded here, so Shift+Tab also advances the focus, and the event tells the
    // node which of the two it was. Tab with Ctrl or Alt is left unhandled.
    if (!handled && event.GetAction() == KeyboardEvent::kKeyDown && event.GetCode() == keycode::kTab &&
        !event.GetModKey().Any(modifier::kCommand | modifier::kAlt)) {
      handled = target->UI_DoAdvanceKeyboardFocus(target, event);
    }
  });
  return handled;
}

// Key presses are taken before QWidget::event sees them and are reported as consumed even when no
// node handled them.
bool NodeHostWidget::event(QEvent* e) {
  if (!owner_) return QWidget::event(e);
  if (e->type() == QEvent::KeyPress) {
    // Tab and Shift+Tab are ours, not Qt's focus chain.
    HandleKey(static_cast<QKeyEvent*>(e));
    return true;
  }
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    std::u16string tip;
    int width = 0;
    // The innermost node with a tip wins, and the width comes from that same node.
    for (UI_Node* n = HitAt(help->pos()); n && tip.empty(); n = n->UI_GetParent()) {
      tip = n->UI_GetToolTip();
      width = n->UI_GetToolTipWidth();
    }
    if (tip.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), UI_WrapToolTip(tip, width), this);
    return true;
  }
  return QWidget::event(e);
}

void NodeHostWidget::paintEvent(QPaintEvent* event) {
  if (!owner_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  if (hasBackground_) painter.fillRect(event->rect(), background_);
  // The nodes draw after the background fill and through the same painter, so they land on top of
  // it. The dirty rectangle tells them which part is being repainted.
  drawbot::DrawContext context(painter, owner_->UI_GetDrawSupplier());
  QRect r = event->rect();
  context.SetDirtyRect({static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                        static_cast<float>(r.height())});
  UI_NodeGuard keep(owner_);
  Guarded([&] { owner_->UI_Draw(context); });
}

void NodeHostWidget::mousePressEvent(QMouseEvent* event) {
  if (!owner_) return;
  UI_Node* hit = HitAt(event->position());
  // Captured before the dispatch, so that moves and a release arriving while the handler runs, for
  // example in a nested event loop, already find the node.
  capture_.Set(hit, owner_);
  DispatchMouse(hit, MouseEvent(MouseEvent::kPress, ButtonOf(event->button()), RootPoint(event->position()),
                                ModifiersOf(event->modifiers())));
}

void NodeHostWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (!owner_) return;
  UI_Node* held = capture_.Get(owner_);
  // The counted target is taken before the capture is reset, since the capture may hold the last
  // reference to the node.
  UI_NodeP target(held ? held : HitAt(event->position()));
  // Qt's buttons() no longer contains the button just released. After left and right were both
  // down, releasing one keeps the capture until the other goes up too.
  if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) capture_.Reset();
  DispatchMouse(target.get(), MouseEvent(MouseEvent::kRelease, ButtonOf(event->button()),
                                         RootPoint(event->position()), ModifiersOf(event->modifiers())));
}

void NodeHostWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!owner_) return;
  UI_Node* hit = HitAt(event->position());
  // Qt sends a double click in place of the second press, so the capture has to be taken here as
  // well, or moving with the button down would count as hovering.
  capture_.Set(hit, owner_);
  DispatchMouse(hit, MouseEvent(MouseEvent::kDoubleClick, ButtonOf(event->button()),
                                RootPoint(event->position()), ModifiersOf(event->modifiers())));
}

void NodeHostWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!owner_) return;
  // While captured, moves are drags for that node alone and the hover node stays as it was. With
  // several buttons down, left wins over right and right over middle.
  if (UI_Node* captured = capture_.Get(owner_)) {
    Qt::MouseButtons b = event->buttons();
    MouseEvent::Button button = b & Qt::LeftButton    ? MouseEvent::kLeft
                                : b & Qt::RightButton ? MouseEvent::kRight
                                                      : MouseEvent::kMiddle;
    DispatchMouse(captured, MouseEvent(MouseEvent::kDrag, button, RootPoint(event->position()),
                                       ModifiersOf(event->modifiers())));
    return;
  }
  // Counted, because the leave handler below runs first and may remove this node from the tree.
  UI_NodeP hit(HitAt(event->position()));
  UI_Node* hovered = hover_.Get(owner_);
  if (hovered && hovered != hit) {
    DispatchMouse(hovered, MouseEvent(MouseEvent::kLeave, MouseEvent::kNoButton, RootPoint(event->position()),
                                      ModifiersOf(event->modifiers())));
  }
  hover_.Set(hit.get(), owner_);
  DispatchMouse(hit.get(), MouseEvent(MouseEvent::kMove, MouseEvent::kNoButton, RootPoint(event->position()),
                                      ModifiersOf(event->modifiers())));
  // The cursor is asked for after the move was handled, innermost node first, with the point
  // converted for each node in turn. If none sets one, the widget falls back to the inherited
  // cursor.
  bool cursorSet = false;
  Guarded([&] {
    PointF root = RootPoint(event->position());
    for (UI_NodeP n = hit; n && !cursorSet; n = n->UI_GetParent())
      cursorSet = n->UI_DoCursor(n->RootToLocal(root));
  });
  if (!cursorSet) unsetCursor();
}

void NodeHostWidget::wheelEvent(QWheelEvent* event) {
  if (!owner_) return;
  // Qt reports 120 for one notch of a common wheel, so -240 gives -2 and a fine wheel's 30 gives
  // 0.25.
  float delta = static_cast<float>(event->angleDelta().y()) / 120.f;
  DispatchMouse(HitAt(event->position()),
                MouseEvent(MouseEvent::kWheel, MouseEvent::kNoButton, RootPoint(event->position()),
                           ModifiersOf(event->modifiers()), delta));
}

void NodeHostWidget::leaveEvent(QEvent*) {
  UI_Node* hovered = owner_ ? hover_.Get(owner_) : nullptr;
  if (!hovered) return;
  // The local reference keeps the node alive once hover_ is reset. Resetting before the dispatch
  // means a handler that causes further events does not find the old hover node.
  UI_NodeP old(hovered);
  hover_.Reset();
  DispatchMouse(old.get(), MouseEvent(MouseEvent::kLeave, MouseEvent::kNoButton, {}, {}));
}

void NodeHostWidget::HandleKey(QKeyEvent* event) {
  UI_Node* root = owner_->UI_GetRoot();
  UI_Node* target = root->UI_GetFocusedNode();
  // With no focused node in the window, keys start at the owner and bubble from there.
  if (!target) target = owner_;
  DispatchKey(target, KeyboardEvent::FromQt(*event));
}

void NodeHostWidget::keyPressEvent(QKeyEvent* event) {
  if (owner_) HandleKey(event);
}

void NodeHostWidget::keyReleaseEvent(QKeyEvent* event) {
  if (owner_) HandleKey(event);
}

void NodeHostWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A window the user resized: the window's node follows.
  if (owner_ && owner_->UI_IsTopLevel() &&
      (owner_->UI_GetOwnWidget() == this || owner_->UI_GetOwnWidget() == parentWidget())) {
    RectF frame = owner_->UI_GetLocalRectF(true);
    UI_NodeGuard keep(owner_);
    Guarded([&] {
      owner_->UI_SetLocalRectF({frame.x, frame.y, static_cast<float>(width()), static_cast<float>(height())});
    });
  }
}

}  // namespace yului::ui
