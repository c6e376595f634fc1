/*
 * Keeps a tree of reference-counted nodes in step with the Qt widgets that show some of them.
 * Parents hold children by counted pointers and children point back with plain ones, so linking
 * and unlinking go through Attach and ChildRemove, which also handle focus, repainting and
 * widgets. A changed frame, visibility or parent ends in SyncWidgets; a repaint request climbs to
 * the nearest content widget, and drawing comes back down through UI_DrawChildren. Only the root's
 * focus_ counts, so focus calls walk up to it first.
 */
#include "yului/ui/UI_Node.h"

#include <QFontMetrics>
#include <QStringList>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <set>

#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UiTimer.h"

namespace yului::ui {

namespace {

// Rounds the edges outward, not the size: x 10.8 with width 5.4 ends at 16.2 and gives 10 to 17, 7
// wide, where rounding the width alone would give 6.
QRect ToQRect(const RectF& r) {
  int left = static_cast<int>(std::floor(r.x));
  int top = static_cast<int>(std::floor(r.y));
  int right = static_cast<int>(std::ceil(r.Right()));
  int bottom = static_cast<int>(std::ceil(r.Bottom()));
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

UI_Node::UI_Node() = default;

UI_Node::~UI_Node() {
  // Timer callbacks hold this node as a plain pointer, so they go before anything else is torn
  // down.
  timers_.clear();
  for (const UI_NodeP& child : children_) child->parent_ = nullptr;
  if (ownWidget_) delete ownWidget_.data();
}

UI_Node* UI_Node::UI_GetRoot() {
  UI_Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

bool UI_Node::UI_IsAncestorOf(const UI_Node* node) const {
  for (const UI_Node* n = node ? node->parent_ : nullptr; n; n = n->parent_)
    if (n == this) return true;
  return false;
}

void UI_Node::ChildPushBack(const UI_NodeP& child) { ChildInsert(children_.size(), child); }

void UI_Node::ChildInsert(std::size_t index, const UI_NodeP& child) {
  if (!child || child.get() == this || child->UI_IsAncestorOf(this)) return;
  // The caller's reference may be an element of the vector that ChildRemove erases from, and
  // perhaps the last holder, so the node is held here first.
  UI_NodeP keep = child;
  if (child->parent_) {
    UI_Node* old = child->parent_;
    if (old == this) {
      auto it = std::find(children_.begin(), children_.end(), child);
      std::size_t at = static_cast<std::size_t>(it - children_.begin());
      // Removing the child shifts later siblings down by one. In A, B, C, moving A to index 2
      // becomes index 1 and gives B, A, C.
      if (at < index) --index;
    }
    old->ChildRemove(child.get());
  }
  Attach(std::move(keep), std::min(index, children_.size()));
}

void UI_Node::Attach(UI_NodeP child, std::size_t index) {
  // The child may have been a root with a focus of its own, which is no longer read once it has a
  // parent.
  child->focus_ = nullptr;
  child->parent_ = this;
  UI_Node* raw = child.get();
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  raw->SyncWidgets();
  if (raw->shown_) UI_Invalidate(raw->frame_);
  UI_ChildAdded(raw);
}

void UI_Node::ChildRemove(UI_Node* child) {
  auto it =
      std::find_if(children_.begin(), children_.end(), [&](const UI_NodeP& c) { return c.get() == child; });
  if (it == children_.end()) return;
  UI_NodeP keep = *it;
  // Done while the child is still linked, so that this node and its ancestors are on the path that
  // hears of the lost focus.
  UI_GetRoot()->DetachFocusFrom(child);
  if (child->shown_) UI_Invalidate(child->frame_);
  children_.erase(it);
  child->parent_ = nullptr;
  // Without a parent there is no host, so the outermost own widgets of the removed subtree, unless
  // top level, are hidden and leave the old host.
  child->SyncWidgets();
}

void UI_Node::ChildRemoveAll() {
  while (!children_.empty()) ChildRemove(children_.back().get());
}

UI_NodeP UI_Node::UI_ChildGetFromID(std::string_view id) const {
  for (const UI_NodeP& child : children_) {
    if (child->id_ == id) return child;
    if (UI_NodeP found = child->UI_ChildGetFromID(id)) return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------- geometry

void UI_Node::UI_SetLocalRectF(const RectF& frame) {
  RectF old = frame_;
  if (old == frame) return;
  if (parent_ && shown_) parent_->UI_Invalidate(old);
  frame_ = frame;
  if (parent_ && shown_) parent_->UI_Invalidate(frame);
  SyncWidgets();
  if (old.width != frame.width || old.height != frame.height) {
    UI_NodeGuard keep(this);
    UI_SizeChanged({0, 0, frame.width, frame.height});
  }
}

RectF UI_Node::UI_GetLocalRectF(bool inParent) const {
  return inParent ? frame_ : RectF{0, 0, frame_.width, frame_.height};
}

// Works from the change since the last call, so an override that skips the base would leave the
// stored size stale. Growing from 200 to 260 wide gives dw 60: a child at x 150, 40 wide, moves to
// 210 with kMoveRight and stays 10 from the right edge; with kGrowWidth it becomes 100 wide
// instead.
void UI_Node::UI_SizeChanged(const RectF& localRect) {
  float dw = localRect.width - laidOutWidth_;
  float dh = localRect.height - laidOutHeight_;
  laidOutWidth_ = localRect.width;
  laidOutHeight_ = localRect.height;
  if (dw == 0 && dh == 0) return;
  // Resizing a child can run code that changes children_, so the loop walks a copy that also keeps
  // the children alive.
  std::vector<UI_NodeP> children = children_;
  for (const UI_NodeP& child : children) {
    std::uint32_t c = child->constraints_;
    if (!c) continue;
    RectF f = child->frame_;
    if (c & constraint::kGrowWidth) f.width = std::max(0.f, f.width + dw);
    if (c & constraint::kMoveRight) f.x += dw;
    if (c & constraint::kGrowHeight) f.height = std::max(0.f, f.height + dh);
    if (c & constraint::kMoveDown) f.y += dh;
    child->UI_SetLocalRectF(f);
  }
}

Matrix UI_Node::ToRoot() const { return UI_GetSelfToSpecificParentMatrix(nullptr); }

// Adds up the frames on the way, less each parent's scroll position: a node at y 30 in a parent
// scrolled by 20 lands at 10. The root's own frame is left out, as the result is in root
// coordinates.
Matrix UI_Node::UI_GetSelfToSpecificParentMatrix(const UI_Node* ancestor) const {
  Matrix m;
  for (const UI_Node* n = this; n->parent_ && n != ancestor; n = n->parent_) {
    PointF scroll = n->parent_->UI_GetScrollOffset();
    m.dx += n->frame_.x - scroll.x;
    m.dy += n->frame_.y - scroll.y;
  }
  return m;
}

PointF UI_Node::RootToLocal(PointF p) const {
  Matrix m = ToRoot();
  return {p.x - m.dx, p.y - m.dy};
}

PointF UI_Node::UI_LocalToGlobalF(PointF p) const {
  const UI_Node* root = this;
  while (root->parent_) root = root->parent_;
  PointF r = ToRoot().Map(p);
  QWidget* w = root->content_ ? root->content_.data() : root->ownWidget_.data();
  if (!w) return r;
  QPointF g = w->mapToGlobal(QPointF(r.x, r.y));
  return {static_cast<float>(g.x()), static_cast<float>(g.y())};
}

RectF UI_Node::UI_LocalToGlobalF(const RectF& r) const {
  PointF p = UI_LocalToGlobalF(PointF{r.x, r.y});
  return {p.x, p.y, r.width, r.height};
}

// Subtracting the mapped origin inverts the mapping because frames and scroll positions only add
// offsets.
PointF UI_Node::UI_GlobalToLocalF(PointF p) const {
  PointF origin = UI_LocalToGlobalF(PointF{0, 0});
  return {p.x - origin.x, p.y - origin.y};
}

RectF UI_Node::UI_GlobalToLocalF(const RectF& r) const {
  PointF p = UI_GlobalToLocalF(PointF{r.x, r.y});
  return {p.x, p.y, r.width, r.height};
}

// ---------------------------------------------------------------- state

void UI_Node::UI_Show(bool show) {
  if (shown_ == show) return;
  if (!show) UI_GetRoot()->DetachFocusFrom(this);
  shown_ = show;
  // The parent is asked to repaint, since UI_Invalidate on a node that was just hidden does
  // nothing.
  if (parent_) parent_->UI_Invalidate(frame_);
  SyncWidgets();
}

bool UI_Node::UI_IsVisible() const {
  for (const UI_Node* n = this; n; n = n->parent_)
    if (!n->shown_) return false;
  return true;
}

void UI_Node::UI_SetDisabled(bool disabled) {
  if (disabled_ == disabled) return;
  disabled_ = disabled;
  if (disabled) UI_GetRoot()->DetachFocusFrom(this);
  if (ownWidget_) ownWidget_->setEnabled(!disabled);
  UI_NodeGuard keep(this);
  UI_DisabledStateChanged();
  UI_Invalidate();
}

bool UI_Node::UI_IsDisabled() const {
  for (const UI_Node* n = this; n; n = n->parent_)
    if (n->disabled_) return true;
  return false;
}

void UI_Node::UI_SetToolTip(std::u16string text, int maxWidth) {
  toolTip_ = std::move(text);
  toolTipWidth_ = std::max(0, maxWidth);
  if (ownWidget_) ownWidget_->setToolTip(UI_WrapToolTip(toolTip_, toolTipWidth_));
}

// Fills each line as far as it goes and keeps blank lines, but runs of spaces shrink to one when
// wrapping. With characters 10 pixels wide, "open the file" at maxWidth 80 gives "open the" (80
// still fits) and "file".
QString UI_WrapToolTip(const std::u16string& text, int maxWidth) {
  const QString all = QString::fromStdU16String(text);
  if (maxWidth <= 0) return all;
  const QFontMetrics metrics(QToolTip::font());
  QStringList lines;
  for (const QString& paragraph : all.split(u'\n')) {
    QString line;
    for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + u' ' + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > maxWidth) {
        lines << line;
        line = word;
      } else {
        line = longer;
      }
    }
    lines << line;
  }
  return lines.join(u'\n');
}

void UI_Node::UI_SetStateFlags(std::uint32_t flags, bool on) {
  stateFlags_ = on ? (stateFlags_ | flags) : (stateFlags_ & ~flags);
}

// ---------------------------------------------------------------- drawing

void UI_Node::UI_Draw(drawbot::DrawContext& context) { UI_DrawChildren(context); }

void UI_Node::UI_DrawChildren(drawbot::DrawContext& context) {
  const RectF dirty = context.GetDirtyRect();
  for (const UI_NodeP& child : children_) {
    if (!child->shown_ || child->ownWidget_) continue;
    const RectF& f = child->frame_;
    if (f.Intersect(dirty).Empty()) continue;
    context.Save();
    context.Translate(f.x, f.y);
    context.ClipToRect({0, 0, f.width, f.height});
    // The child needs the dirty area in its own coordinates: x 50 here is 10 for a child at x 40.
    // Each pass starts again from the saved rectangle.
    context.SetDirtyRect(dirty.Offset(-f.x, -f.y));
    child->UI_Draw(context);
    context.Restore();
  }
  context.SetDirtyRect(dirty);
}

void UI_Node::UI_DispatchDrawFromRoot(drawbot::DrawContext& context, const UI_Color& background, bool fill) {
  if (fill) context.FillRect(UI_GetLocalRectF(false), background);
  UI_DrawChildren(context);
}

void UI_Node::UI_Invalidate() { UI_Invalidate(UI_GetLocalRectF(false)); }

void UI_Node::UI_Invalidate(const RectF& localRect) {
  Matrix m;
  NodeHostWidget* host = UI_GetHostWidget(&m);
  if (!host || !UI_IsVisible()) return;
  host->update(ToQRect(m.Map(localRect)).adjusted(-1, -1, 1, 1));
}

void UI_Node::UI_UpdateNow() {
  if (NodeHostWidget* host = UI_GetHostWidget()) host->repaint();
}

drawbot::SupplierInterface* UI_Node::UI_GetDrawSupplier() const {
  for (const UI_Node* n = this; n; n = n->parent_)
    if (n->supplier_) return n->supplier_.get();
  return drawbot::DefaultSupplier();
}

// ---------------------------------------------------------------- input

bool UI_Node::UI_DoMouseEvent(UI_Node*, const MouseEvent&) { return false; }
bool UI_Node::UI_DoKeyboardEvent(UI_Node*, const KeyboardEvent&) { return false; }
bool UI_Node::UI_DoCursor(PointF) { return false; }

// Goes backwards so that the child drawn last, and so on top, is hit first. A child whose override
// returns null lets the search go on to the siblings beneath it.
UI_Node* UI_Node::UI_HitTest(PointF p) {
  PointF inChildren = p;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    UI_Node* child = it->get();
    if (!child->shown_ || child->ownWidget_ || !child->frame_.Contains(inChildren)) continue;
    if (UI_Node* hit = child->UI_HitTest({inChildren.x - child->frame_.x, inChildren.y - child->frame_.y}))
      return hit;
  }
  return this;
}

// ---------------------------------------------------------------- focus

bool UI_Node::UI_WantsKeyboardFocus() const { return wantsFocus_ && UI_IsVisible() && !UI_IsDisabled(); }

UI_Node* UI_Node::UI_GetFocusedNode() { return UI_GetRoot()->focus_; }

bool UI_Node::UI_GainKeyboardFocus() {
  UI_Node* root = UI_GetRoot();
  UI_Node* old = root->focus_;
  if (old != this) {
    root->focus_ = this;
    NotifyFocusPath(old, this);
  }
  // UI_FocusChanged handlers may have moved the focus on, so Qt's focus and the result follow what
  // the root holds now.
  if (root->focus_ == this) UI_TakeWidgetFocus();
  return root->focus_ == this;
}

void UI_Node::UI_TakeWidgetFocus() {
  QWidget* w = ownWidget_ ? ownWidget_.data() : UI_GetHostWidget();
  if (w && !w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
}

void UI_Node::UI_LoseKeyboardFocus() {
  UI_Node* root = UI_GetRoot();
  if (root->focus_ != this) return;
  root->focus_ = nullptr;
  NotifyFocusPath(this, nullptr);
}

bool UI_Node::UI_HasKeyboardFocus(bool selfOnly) const {
  const UI_Node* root = this;
  while (root->parent_) root = root->parent_;
  UI_Node* focus = root->focus_;
  if (!focus) return false;
  return focus == this || (!selfOnly && UI_IsAncestorOf(focus));
}

void UI_Node::DetachFocusFrom(UI_Node* subtree) {
  if (focus_ && (focus_ == subtree || subtree->UI_IsAncestorOf(focus_))) {
    UI_Node* old = focus_;
    focus_ = nullptr;
    NotifyFocusPath(old, nullptr);
  }
}

// Reaches the old and new focus and those ancestors that the two do not share. Moving between
// edits in two panels of one window notifies both edits and both panels, but not the window.
void UI_Node::NotifyFocusPath(UI_Node* oldFocus, UI_Node* newFocus) {
  std::set<UI_Node*> oldPath, newPath;
  for (UI_Node* n = oldFocus; n; n = n->parent_) oldPath.insert(n);
  for (UI_Node* n = newFocus; n; n = n->parent_) newPath.insert(n);
  std::vector<UI_Node*> changed;
  for (UI_Node* n = oldFocus; n; n = n->parent_)
    if (n == oldFocus || !newPath.count(n)) changed.push_back(n);
  for (UI_Node* n = newFocus; n; n = n->parent_)
    if (n == newFocus || !oldPath.count(n)) changed.push_back(n);
  // The list is complete and held before the first handler runs, so a handler may change the tree
  // or release a node without breaking the loop.
  std::vector<UI_NodeGuard> keep;
  for (UI_Node* n : changed) keep.emplace_back(n);
  for (UI_Node* n : changed) {
    if (n->UI_InvalidateOnKeyboardFocusChange()) n->UI_Invalidate();
    n->UI_FocusChanged();
  }
}

void UI_Node::CollectFocusOrder(std::vector<UI_Node*>& out) {
  if (!shown_ || disabled_) return;
  if (UI_WantsKeyboardFocus()) out.push_back(this);
  for (const UI_NodeP& child : children_) child->CollectFocusOrder(out);
}

bool UI_Node::UI_DoAdvanceKeyboardFocus(UI_Node*, const KeyboardEvent& event) {
  UI_Node* root = UI_GetRoot();
  std::vector<UI_Node*> order;
  root->CollectFocusOrder(order);
  if (order.empty()) return false;
  auto it = std::find(order.begin(), order.end(), root->focus_);
  long n = static_cast<long>(order.size());
  long at = it == order.end() ? -1 : static_cast<long>(it - order.begin());
  // Wraps at both ends: with 3 nodes, 2 goes on to 0, and with Shift 0 goes back to (0 + 3 - 1) %
  // 3 = 2. A focus outside the order starts at the first node, or at the last with Shift.
  long next = event.IsShift() ? (at < 0 ? n - 1 : (at + n - 1) % n) : (at < 0 ? 0 : (at + 1) % n);
  if (order[static_cast<std::size_t>(next)] == root->focus_) return false;
  UI_NodeP target(order[static_cast<std::size_t>(next)]);
  target->UI_PrepareForKeyboardFocusFromAdvance();
  return target->UI_GainKeyboardFocus();
}

// ---------------------------------------------------------------- timers

void UI_Node::UI_InstallTimer(double seconds, std::uint32_t id) {
  auto timer = std::make_unique<UiTimer>();
  // The interval is in microseconds, so 0.05 seconds becomes 50000. The callback can use a plain
  // pointer because timers_ owns the timer; the guard keeps the node until UI_DoTimerNotify
  // returns.
  timer->Start(static_cast<std::int64_t>(std::llround(seconds * 1e6)), [this, id] {
    UI_NodeGuard keep(this);
    UI_DoTimerNotify(id);
  });
  timers_[id] = std::move(timer);
}

void UI_Node::UI_RemoveTimer(std::uint32_t id) { timers_.erase(id); }

// ---------------------------------------------------------------- OS events

void UI_Node::UI_SetClientOSEventFunc(ClientOSEventFunc function) { osEventFunc_ = std::move(function); }

void UI_Node::UI_DispatchOSEvent(const OSEvent& event) {
  // Calls a copy, so the handler may replace or clear osEventFunc_ while it runs.
  if (ClientOSEventFunc f = osEventFunc_) f(event);
}

// ---------------------------------------------------------------- widgets

NodeHostWidget* UI_Node::UI_GetHostWidget(Matrix* toHost) const {
  // The frame of the node with the content widget is not added, because that widget draws in the
  // node's own coordinates. Scroll positions are not subtracted, unlike in the mapping to the
  // root. On null, toHost stays unwritten.
  Matrix m;
  for (const UI_Node* n = this; n; n = n->parent_) {
    if (n->content_) {
      if (toHost) *toHost = m;
      return n->content_;
    }
    if (n->ownWidget_) return nullptr;  // a widget that draws itself has no drawn children
    m.dx += n->frame_.x;
    m.dy += n->frame_.y;
  }
  return nullptr;
}

UI_Node* UI_Node::UI_GetHostNode() const {
  for (const UI_Node* n = this; n; n = n->parent_)
    if (n->content_) return const_cast<UI_Node*>(n);
  return nullptr;
}

void UI_Node::UI_SetOwnWidget(QWidget* outer, NodeHostWidget* content) {
  ownWidget_ = outer;
  content_ = content;
  if (outer) outer->setEnabled(!disabled_);
  SyncOwnWidget();
}

void UI_Node::SyncOwnWidget() {
  if (!ownWidget_) return;
  if (topLevel_) {
    QSize size(static_cast<int>(std::lround(frame_.width)), static_cast<int>(std::lround(frame_.height)));
    // A top-level widget gets only the size from the frame, not the position.
    if (ownWidget_->size() != size && !size.isEmpty()) ownWidget_->resize(size);
    return;
  }
  Matrix m;
  NodeHostWidget* host = parent_ ? parent_->UI_GetHostWidget(&m) : nullptr;
  if (!host) {
    ownWidget_->hide();
    // Qt deletes child widgets with their parent, so the widget leaves the old host and stays this
    // node's to delete.
    if (ownWidget_->parentWidget()) ownWidget_->setParent(nullptr);
    return;
  }
  if (ownWidget_->parentWidget() != host) ownWidget_->setParent(host);
  RectF r = m.Map(frame_);
  ownWidget_->setGeometry(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                          static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height)));
  bool visible = true;
  // Checks shown_ only up to the nearest host's node, since beyond it Qt hides child widgets with
  // their parent. The setVisible call is also needed after setParent, which hides the widget.
  for (const UI_Node* n = this; n && visible; n = n->parent_) {
    visible = n->shown_;
    if (n != this && n->content_) break;
  }
  ownWidget_->setVisible(visible);
  UI_OwnWidgetPlaced();
}

void UI_Node::SyncWidgets() {
  SyncOwnWidget();
  if (ownWidget_) return;  // descendants live inside the own widget
  for (const UI_NodeP& child : children_) child->SyncWidgets();
}

}  // namespace yului::ui
