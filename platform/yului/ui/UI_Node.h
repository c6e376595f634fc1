#pragma once

#include <QPointer>
#include <QWidget>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "yulcore/RefCountedObject.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/Geometry.h"
#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/MouseEvent.h"
#include "yului/ui/OSEvent.h"
#include "yului/ui/UI_Color.h"

namespace yului::ui {

class UI_Node;
class NodeHostWidget;
class UiTimer;
using UI_NodeP = boost::intrusive_ptr<UI_Node>;
using NodeP = UI_NodeP;

// Resize rules of a node inside its parent (the layout's "constraints").
namespace constraint {
inline constexpr std::uint32_t kMoveRight = 1;   // keeps its distance to the right edge
inline constexpr std::uint32_t kMoveDown = 2;    // keeps its distance to the bottom edge
inline constexpr std::uint32_t kGrowWidth = 4;   // widens with the parent
inline constexpr std::uint32_t kGrowHeight = 8;  // grows taller with the parent
}  // namespace constraint

// `text` broken at spaces into lines no wider than `maxWidth` pixels in the
// tooltip font (a word wider than that keeps a line of its own); 0 keeps
// the text as it is.
QString UI_WrapToolTip(const std::u16string& text, int maxWidth);

// The base of every element of the toolkit: a node in a tree of nodes,
// shared through intrusive pointers. A node has a frame in its parent's
// coordinates and draws itself in its own (origin at its top left). Nodes
// that own a QWidget (windows, dialogs, sub-window views, text edits, scroll
// views, trees) are placed as child widgets of their nearest widget
// ancestor; every other node is drawn by that ancestor, which also routes
// pointer and key events down to it. Hit tests and focus order are the
// toolkit's own. All of it runs on the UI thread.
class UI_Node : public yulcore::utility::RefCountedObject {
 public:
  UI_Node();
  ~UI_Node() override;
  UI_Node(const UI_Node&) = delete;
  UI_Node& operator=(const UI_Node&) = delete;

  // The class name layouts use for this node ("yului::ui::UI_Node").
  virtual const char* UI_GetClassName() const { return "yului::ui::UI_Node"; }

  // --- identity and tree
  const std::string& GetID() const { return id_; }
  void SetID(std::string id) { id_ = std::move(id); }
  UI_Node* UI_GetParent() const { return parent_; }
  UI_Node* UI_GetRoot();
  const std::vector<UI_NodeP>& UI_GetChildren() const { return children_; }
  // Appends `child`; a child that has a parent moves here.
  void ChildPushBack(const UI_NodeP& child);
  void ChildInsert(std::size_t index, const UI_NodeP& child);
  void ChildRemove(UI_Node* child);
  void ChildRemoveAll();
  // The first descendant (depth first) with `id`, or null.
  UI_NodeP UI_ChildGetFromID(std::string_view id) const;
  bool UI_IsAncestorOf(const UI_Node* node) const;
  // Called after `child` was added (by ChildPushBack or ChildInsert).
  virtual void UI_ChildAdded(UI_Node* /*child*/) {}

  // --- geometry
  // Sets the frame (in the parent's coordinates); a change of size calls
  // UI_SizeChanged with the new local rectangle.
  virtual void UI_SetLocalRectF(const RectF& frame);
  // The frame in the parent's coordinates (true) or the node's own
  // rectangle, origin 0, 0 (false).
  virtual RectF UI_GetLocalRectF(bool inParent = false) const;
  // Called when the size changed. The base places the children by their
  // constraints; every override calls it first.
  virtual void UI_SizeChanged(const RectF& localRect);
  void SetConstraints(std::uint32_t constraints) { constraints_ = constraints; }
  std::uint32_t GetConstraints() const { return constraints_; }
  // Screen coordinates.
  PointF UI_LocalToGlobalF(PointF p) const;
  RectF UI_LocalToGlobalF(const RectF& r) const;
  PointF UI_GlobalToLocalF(PointF p) const;
  RectF UI_GlobalToLocalF(const RectF& r) const;
  // The mapping from this node's coordinates to `ancestor`'s (to the root's
  // when `ancestor` is null or not an ancestor).
  Matrix UI_GetSelfToSpecificParentMatrix(const UI_Node* ancestor) const;
  PointF RootToLocal(PointF rootPoint) const;

  // --- visibility and state
  void UI_Show(bool show = true);
  void UI_Hide() { UI_Show(false); }
  bool UI_IsShown() const { return shown_; }
  // Shown together with every ancestor.
  bool UI_IsVisible() const;
  void UI_SetDisabled(bool disabled);
  // Disabled itself or through an ancestor.
  bool UI_IsDisabled() const;
  virtual void UI_DisabledStateChanged() {}
  // The tooltip, shown in lines of at most `maxWidth` pixels (0: the
  // text's own lines).
  void UI_SetToolTip(std::u16string text, int maxWidth = 0);
  const std::u16string& UI_GetToolTip() const { return toolTip_; }
  int UI_GetToolTipWidth() const { return toolTipWidth_; }
  void UI_SetStateFlags(std::uint32_t flags, bool on = true);
  std::uint32_t UI_GetStateFlags() const { return stateFlags_; }

  // --- drawing
  virtual bool UI_SupportsDrawbot() const { return true; }
  // Draws the node in its own coordinates; the base draws the children.
  virtual void UI_Draw(drawbot::DrawContext& context);
  void UI_DrawChildren(drawbot::DrawContext& context);
  // Fills the node with `background` (when `fill`), then draws the children.
  void UI_DispatchDrawFromRoot(drawbot::DrawContext& context, const UI_Color& background, bool fill = true);
  void UI_Invalidate();
  void UI_Invalidate(const RectF& localRect);
  // Paints what is invalid now instead of at the next event loop turn.
  void UI_UpdateNow();
  drawbot::SupplierInterface* UI_GetDrawSupplier() const;
  void UI_SetDrawSupplier(drawbot::SupplierP supplier) { supplier_ = std::move(supplier); }

  // --- input
  // Events go to the target node, then up its ancestors, until one answers
  // true. `target` is the node the event was addressed to.
  virtual bool UI_DoMouseEvent(UI_Node* target, const MouseEvent& event);
  virtual bool UI_DoKeyboardEvent(UI_Node* target, const KeyboardEvent& event);
  // Asked while the pointer moves over the node; true when it set a cursor.
  virtual bool UI_DoCursor(PointF localPoint);
  // The deepest drawn, shown descendant at `localPoint` (or this node).
  virtual UI_Node* UI_HitTest(PointF localPoint);

  // --- keyboard focus
  void SetWantsKeyboardFocus(bool wants) { wantsFocus_ = wants; }
  // Takes part in the focus order: wants it, visible and enabled.
  virtual bool UI_WantsKeyboardFocus() const;
  bool UI_GainKeyboardFocus();
  void UI_LoseKeyboardFocus();
  // True when this node has the focus, or (selfOnly false) a descendant.
  bool UI_HasKeyboardFocus(bool selfOnly = false) const;
  // Called on every node whose focus (itself or within) changed.
  virtual void UI_FocusChanged() {}
  virtual bool UI_InvalidateOnKeyboardFocusChange() const { return false; }
  // Moves the focus to the next node of the focus order of this node's
  // window (the previous one with Shift). True when the focus moved.
  bool UI_DoAdvanceKeyboardFocus(UI_Node* target, const KeyboardEvent& event);
  virtual void UI_PrepareForKeyboardFocusFromAdvance() {}
  // The node holding the focus in this node's window, or null.
  UI_Node* UI_GetFocusedNode();

  // --- timers
  // Calls UI_DoTimerNotify(id) every `seconds` on the UI thread until
  // UI_RemoveTimer(id). Ids come from UI_NodeManager::GetUniqueTimerID.
  void UI_InstallTimer(double seconds, std::uint32_t id);
  void UI_RemoveTimer(std::uint32_t id);
  virtual void UI_DoTimerNotify(std::uint32_t /*id*/) {}

  // --- operating-system events (device changes, data from another instance)
  using ClientOSEventFunc = std::function<void(const OSEvent&)>;
  void UI_SetClientOSEventFunc(ClientOSEventFunc function);
  ClientOSEventFunc UI_GetClientOSEventFunc() const { return osEventFunc_; }
  void UI_DispatchOSEvent(const OSEvent& event);

  // --- widgets
  // The widget this node owns (placed in its parent's host), or null.
  QWidget* UI_GetOwnWidget() const { return ownWidget_; }
  // The widget that draws this node: its own content widget or that of the
  // nearest ancestor that has one; with the node's offset in it.
  NodeHostWidget* UI_GetHostWidget(Matrix* toHost = nullptr) const;
  UI_Node* UI_GetHostNode() const;

 protected:
  // Gives the node a widget it owns. `content` (may equal `outer`) draws the
  // node and its descendants; null when the widget draws itself (an edit).
  void UI_SetOwnWidget(QWidget* outer, NodeHostWidget* content);
  // A window or dialog: its widget is a window of its own, never placed in
  // a parent's widget.
  void UI_SetTopLevel(bool topLevel) { topLevel_ = topLevel; }
  bool UI_IsTopLevel() const { return topLevel_; }
  // The scroll position of a node whose children scroll: their coordinates
  // are those of the scrolled content, which starts this far above and left
  // of the node's own (used when mapping to the root or the screen).
  virtual PointF UI_GetScrollOffset() const { return {}; }
  // Called after the own widget was placed or shown anew.
  virtual void UI_OwnWidgetPlaced() {}
  // Focus has reached this widget-backed node: give the widget Qt's focus.
  virtual void UI_TakeWidgetFocus();

 private:
  friend class NodeHostWidget;
  void Attach(UI_NodeP child, std::size_t index);
  void DetachFocusFrom(UI_Node* subtree);
  void SyncWidgets();
  void SyncOwnWidget();
  void CollectFocusOrder(std::vector<UI_Node*>& out);
  void NotifyFocusPath(UI_Node* oldFocus, UI_Node* newFocus);
  Matrix ToRoot() const;

  std::string id_;
  UI_Node* parent_ = nullptr;
  std::vector<UI_NodeP> children_;
  RectF frame_;
  std::uint32_t constraints_ = 0;
  float laidOutWidth_ = 0;
  float laidOutHeight_ = 0;
  bool topLevel_ = false;
  bool shown_ = true;
  bool disabled_ = false;
  bool wantsFocus_ = false;
  std::u16string toolTip_;
  int toolTipWidth_ = 0;
  std::uint32_t stateFlags_ = 0;
  drawbot::SupplierP supplier_;
  UI_Node* focus_ = nullptr;  // roots only: the focused node of the window
  std::map<std::uint32_t, std::unique_ptr<UiTimer>> timers_;
  ClientOSEventFunc osEventFunc_;
  QPointer<QWidget> ownWidget_;
  QPointer<NodeHostWidget> content_;
};

// Holds a reference to a node for the length of a call that may release
// the node's last other holder (a handler that closes its own view). A node
// still under construction (no references yet) is left alone: taking and
// dropping a reference would delete it.
class UI_NodeGuard {
 public:
  explicit UI_NodeGuard(UI_Node* node) {
    if (node && node->RefCount() > 0) node_.reset(node);
  }

 private:
  UI_NodeP node_;
};

// The node as `T`; a null node or one of another class raises "Invalid type
// conversion." (level 1) and gives null.
template <class T>
boost::intrusive_ptr<T> CheckedNodeCast(const UI_NodeP& node);

}  // namespace yului::ui

#include "yului/ui/CheckedNodeCast.h"
