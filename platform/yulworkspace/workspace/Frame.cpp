/*
 * Shows one panel at a time under a strip of tabs. tabs_ holds the panels in strip order and
 * active_ is the index of the shown one; adding, removing or activating a tab ends in PlacePanels,
 * which sizes the panels, shows the active one and asks for a redraw. Drawing and mouse handling
 * share the same rectangle methods, so a click lands on what is drawn. Focusing and hiding go
 * through the workspace, which may be null.
 */
#include "yulworkspace/workspace/Frame.h"

#include <algorithm>
#include <atomic>

#include "yului/ui/PopupMenu.h"
#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/Workspace.h"

namespace yulworkspace::workspace {

namespace {

// Counts across all workspaces of the process; the first frame gets 1.
std::atomic<std::uint32_t> nextFrameId{1};

constexpr float kTabPadding = 10;
constexpr float kCloseBox = 10;
constexpr float kMaxTabWidth = 200;
constexpr float kFlyoutWidth = 20;

yului::drawbot::FontP TabFont(yului::drawbot::SupplierInterface* supplier) {
  return supplier->NewFont(yului::ui::GetFontName(0), 11);
}

}  // namespace

Frame::Frame(Workspace* workspace) : workspace_(workspace), id_(nextFrameId++) {}

Frame::~Frame() {
  // Panels can outlive the frame through other references, so their back pointers are cleared
  // first.
  for (const TabPanelP& panel : tabs_) panel->frame_ = nullptr;
  if (workspace_) workspace_->FrameDestroyed(this);
}

// Null for an empty frame, where active_ is 0 and no tab has that index.
TabPanel* Frame::GetActiveTab() const { return active_ < tabs_.size() ? tabs_[active_].get() : nullptr; }

std::size_t Frame::IndexOf(const TabPanel* panel) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].get() == panel) return i;
  return npos;
}

void Frame::AddTab(const TabPanelP& panel, bool activate, std::size_t index) {
  if (!panel) return;
  // A panel sits in one frame at a time, so it leaves its old one before it is inserted here.
  if (Frame* old = panel->GetFrame(); old && old != this) old->RemoveTab(panel.get());
  // A panel already here keeps its place; index is ignored.
  if (IndexOf(panel.get()) != npos) {
    if (activate) ActivateTab(panel.get());
    return;
  }
  // An index past the end appends.
  index = std::min(index, tabs_.size());
  tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(index), panel);
  panel->frame_ = this;
  ChildPushBack(panel);
  if (tabs_.size() == 1 || activate) {
    active_ = index;
  } else if (index <= active_) {
    // An insertion at or before the active tab shifts it: with active_ 1 and a new tab at 0, the
    // same panel is now at 2.
    ++active_;
  }
  PlacePanels();
}

TabPanelP Frame::RemoveTab(TabPanel* panel) {
  std::size_t index = IndexOf(panel);
  if (index == npos) return nullptr;
  TabPanelP keep = tabs_[index];
  tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
  // Keeps the same panel active, or picks a neighbour. Of three tabs with the last active,
  // removing the first turns 2 into 1, and removing the last also gives 1. Removing an active
  // middle tab leaves the index, so the next tab moves up into it.
  if (active_ > index || (active_ == index && active_ == tabs_.size() && active_ > 0)) --active_;
  if (tabs_.empty()) active_ = 0;
  ChildRemove(panel);
  panel->frame_ = nullptr;
  PlacePanels();
  return keep;
}

void Frame::ActivateTab(TabPanel* panel) {
  std::size_t index = IndexOf(panel);
  if (index == npos || index == active_) return;
  active_ = index;
  PlacePanels();
}

yului::ui::RectF Frame::GetContentRect() const {
  yului::ui::RectF r = UI_GetLocalRectF(false);
  // The height stops at 0 when the frame is lower than its tab strip.
  return {0, kTabStripHeight, r.width, std::max(0.f, r.height - kTabStripHeight)};
}

float Frame::TabWidth(std::size_t index) const {
  auto font = TabFont(UI_GetDrawSupplier());
  float text = font->MeasureText(tabs_[index]->GetDisplayName());
  // Room for the text plus 34: a 50 wide name gives 84, and names wider than 166 meet the limit of
  // 200.
  return std::min(kMaxTabWidth, text + 2 * kTabPadding + kCloseBox + 4);
}

yului::ui::RectF Frame::GetTabRect(std::size_t index) const {
  if (index >= tabs_.size()) return {};
  float x = 2;
  // Tabs are one unit apart, starting at 2: after a first tab 84 wide the second starts at 87.
  for (std::size_t i = 0; i < index; ++i) x += TabWidth(i) + 1;
  return {x, 3, TabWidth(index), kTabStripHeight - 3};
}

yului::ui::RectF Frame::CloseBoxRect(std::size_t index) const {
  yului::ui::RectF tab = GetTabRect(index);
  return {tab.Right() - kTabPadding / 2 - kCloseBox, tab.y + (tab.height - kCloseBox) / 2, kCloseBox,
          kCloseBox};
}

yului::ui::RectF Frame::GetFlyoutRect() const {
  yului::ui::RectF r = UI_GetLocalRectF(false);
  return {r.width - kFlyoutWidth, 2, kFlyoutWidth - 2, kTabStripHeight - 4};
}

bool Frame::DoFrameCommand(std::int32_t) { return false; }

bool Frame::DoFrameCommandEnablement(std::int32_t, bool&, bool&, std::u16string&) { return false; }

void Frame::PlacePanels() {
  yului::ui::RectF content = GetContentRect();
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    tabs_[i]->UI_SetLocalRectF(content);
    tabs_[i]->UI_Show(i == active_);
  }
  UI_Invalidate();
}

void Frame::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_Node::UI_SizeChanged(localRect);
  // The panels' rectangles are worked out from the frame's size, so they must be set again.
  PlacePanels();
}

void Frame::UI_Draw(yului::drawbot::DrawContext& context) {
  using yului::ui::GetColor;
  yului::ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect({0, 0, r.width, kTabStripHeight}, GetColor(15));
  context.FillRect(GetContentRect(), GetColor(277));
  auto font = TabFont(UI_GetDrawSupplier());
  bool frameFocused = false;
  if (TabPanel* focused = workspace_ ? workspace_->GetFocusedTabPanel() : nullptr)
    frameFocused = focused->GetFrame() == this;
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    yului::ui::RectF tab = GetTabRect(i);
    bool active = i == active_;
    // The extra 4 pushes the rounded lower corners past the strip into the content area, over
    // which the children are drawn last.
    context.FillRoundedRect({tab.x, tab.y, tab.width, tab.height + 4}, 3, GetColor(active ? 277 : 280));
    if (active && frameFocused) context.FillRect({tab.x + 2, tab.y, tab.width - 4, 2}, GetColor(234));
    yului::ui::RectF text{tab.x + kTabPadding, tab.y, tab.width - 2 * kTabPadding - kCloseBox, tab.height};
    context.DrawText(tabs_[i]->GetDisplayName(), text, font, GetColor(active ? 24 : 232));
    if (active) {
      yului::ui::RectF box = CloseBoxRect(i).Inset(2, 2);
      context.DrawLine({box.x, box.y}, {box.Right(), box.Bottom()}, GetColor(232), 1.2f);
      context.DrawLine({box.x, box.Bottom()}, {box.Right(), box.y}, GetColor(232), 1.2f);
    }
  }
  // The panel menu button: three short bars.
  yului::ui::RectF fly = GetFlyoutRect();
  for (int i = 0; i < 3; ++i) {
    float y = fly.y + fly.height / 2 - 4 + static_cast<float>(i) * 4;
    context.FillRect({fly.x + fly.width / 2 - 5, y, 10, 1.5f}, GetColor(232));
  }
  context.FrameRect(r, GetColor(279));
  UI_DrawChildren(context);
}

bool Frame::UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) {
  // Acts on presses aimed at the frame itself; the rest is left to others.
  if (target != this || event.GetAction() != yului::ui::MouseEvent::kPress) return false;
  yului::ui::PointF p = event.GetLocalPoint(this);
  if (p.y >= kTabStripHeight) {
    // A press below the strip moves the focus but is still reported as not handled.
    if (TabPanel* active = GetActiveTab(); active && workspace_) workspace_->SetFocusedTabPanel(active);
    return false;
  }
  // Tested before the tabs, so the button wins where a long row of tabs runs beneath it.
  if (GetFlyoutRect().Contains(p)) {
    // Holds the panel while the menu is open and its command runs.
    TabPanelP active(GetActiveTab());
    if (!active) return true;
    yului::utility::OS_Menu menu;
    active->PopulateFlyoutMenu(menu);
    if (menu.GetItemCount() == 0) return true;
    std::uint32_t chosen = yului::ui::UI_DoPopupMenu(menu, this, GetFlyoutRect());
    if (chosen != 0) active->DoFlyoutMenuCommand(chosen);
    return true;
  }
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (!GetTabRect(i).Contains(p)) continue;
    TabPanelP panel = tabs_[i];
    // The close box is drawn on the active tab alone, so a press there on another tab just selects
    // it.
    if (i == active_ && event.GetButton() == yului::ui::MouseEvent::kLeft && CloseBoxRect(i).Contains(p)) {
      if (workspace_) workspace_->HideTab(panel.get());
      return true;
    }
    // A left press on a tab that is already active goes to the panel's own choice of panes, placed
    // by the tab's global rectangle.
    if (event.GetButton() == yului::ui::MouseEvent::kLeft && panel->IsMultiPaned() && i == active_) {
      panel->HandleMultiPaneClick(UI_LocalToGlobalF(GetTabRect(i)));
      return true;
    }
    if (workspace_)
      workspace_->FocusTab(panel.get());
    else
      ActivateTab(panel.get());
    return true;
  }
  return true;
}

}  // namespace yulworkspace::workspace
