/*
 * Keeps a main window whose area holds a tree of frames with tab panels, and turns that tree into
 * a property list and back. Ownership runs downwards: the window holds the area, the area holds
 * the grid and a covering frame, and hidden panels sit in a list of their own. The focused panel
 * is a bare pointer, so it has to be cleared when that panel goes. A maximised frame leaves the
 * grid while a placeholder keeps its slot, and code that collects frames swaps the placeholder for
 * the frame. An application object must exist before a workspace is constructed.
 */
#include "yulworkspace/workspace/Workspace.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "base/MonitorList.h"
#include "yulcore/Utf16.h"
#include "yului/controls/UI_SplitterView.h"
#include "yului/ui/Guard.h"
#include "yului/ui/NodeHostWidget.h"
#include "yulworkspace/workspace/WorkspaceArea.h"
#include "yulworkspace/workspace/WorkspaceLayout.h"

namespace yulworkspace::workspace {

using yulcore::proplist::PropList;
using yulcore::proplist::PropListP;
using yulcore::proplist::PropValue;

namespace {

// Upper bounds for the counts read from a layout, so that a wrong count cannot drive the loops in
// ApplyLayout for long: a count of 100000 frames is treated as 64.
constexpr std::int64_t kMaxFrames = 64;
constexpr std::int64_t kMaxTabs = 64;

// A press anywhere in a panel (also on a view that handles it itself) makes
// that panel the one the user works in.
class PressWatcher : public QObject {
 public:
  explicit PressWatcher(Workspace* workspace) : workspace_(workspace) {}

  // Returns false on every path, so the press still reaches its widget; the filter only observes.
  // Presses in other top-level windows, such as dialogs, are ignored.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    TopLevelWindow* window = workspace_->GetMainTopLevelWindow();
    if (!widget || !window || widget->window() != window->GetNativeWindow()) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    QPoint at = press->position().toPoint();
    // The nearest widget that draws nodes, and the node under the pointer there.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
      // `at` is relative to `w`, so each step up to a parent widget has to map it along. The
      // search ends at the first host that has an owner, even when no panel lies under the pointer
      // there.
      auto* host = dynamic_cast<yului::ui::NodeHostWidget*>(w);
      if (!host || !host->GetOwner()) {
        at = w->mapToParent(at);
        continue;
      }
      yului::ui::UI_Node* node =
          host->GetOwner()->UI_HitTest({static_cast<float>(at.x()), static_cast<float>(at.y())});
      // The hit node may be deep inside a panel's content; the first TabPanel on the way up is the
      // one that counts.
      for (; node; node = node->UI_GetParent()) {
        if (auto* panel = dynamic_cast<TabPanel*>(node)) {
          yului::ui::Guarded([&] { workspace_->SetFocusedTabPanel(panel); });
          break;
        }
      }
      break;
    }
    return false;
  }

 private:
  Workspace* workspace_;
};

// Reads a value meant to lie in 0..1. A missing key gives the fallback and leaves `ok` alone; a
// value that is not finite or is out of range clears `ok`. The small tolerance absorbs rounding:
// 1.0000005 is accepted and clamped to 1, 1.1 is refused.
double Fraction(const PropList& list, std::string_view key, double fallback, bool* ok) {
  std::optional<double> v = list.GetFloat(key);
  if (!v) return fallback;
  if (!std::isfinite(*v) || *v < -1e-6 || *v > 1 + 1e-6) {
    *ok = false;
    return fallback;
  }
  return std::clamp(*v, 0.0, 1.0);
}

PropList& ListAt(PropList& parent, const std::string& key) { return parent.SetList(key); }

}  // namespace

Workspace::Workspace(std::u16string title, yului::drawbot::SupplierP supplier)
    : window_(new TopLevelWindow(std::move(title))), area_(new WorkspaceArea) {
  if (supplier) window_->UI_SetDrawSupplier(std::move(supplier));
  window_->ChildPushBack(area_);
  area_->SetConstraints(yului::ui::constraint::kGrowWidth | yului::ui::constraint::kGrowHeight);
  // A starting size from the first monitor; a "mainWindow" entry applied later replaces the
  // window's rectangle.
  yului::ui::RectF monitor = GetMonitorRect(0);
  window_->UI_SetLocalRectF({0, 0, monitor.width, monitor.height});
  area_->UI_SetLocalRectF({0, 0, monitor.width, monitor.height});
  auto* watcher = new PressWatcher(this);
  // The application is the watcher's parent and may delete it first. watcher_ is a QPointer, which
  // then turns null, so the delete in the destructor does nothing in that case.
  watcher->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(watcher);
  watcher_ = watcher;
}

Workspace::~Workspace() {
  Close();
  delete watcher_.data();
}

// Can be called again, as the destructor does after an explicit call: with window_ and area_ gone
// and the lists empty, each step finds nothing to do.
void Workspace::Close() {
  // Panels or frames that others still hold must not call back into a
  // workspace that is gone.
  for (TabPanel* panel : GetAllTabPanels(true)) panel->workspace_ = nullptr;
  for (Frame* frame : GetFrames()) frame->workspace_ = nullptr;
  focused_ = nullptr;
  // Must follow the detaching above, which finds the panels and frames through the grid and
  // hidden_; this call empties both.
  ClearLayout();
  if (window_) {
    window_->SetCloseRequestHandler({});
    if (QWidget* w = window_->GetNativeWindow()) w->hide();
    window_->ChildRemoveAll();
    window_.reset();
  }
  area_.reset();
}

// After Close the default supplier stands in, so callers still get one while the window is gone.
yului::drawbot::SupplierInterface* Workspace::GetDrawSupplier() const {
  return window_ ? window_->UI_GetDrawSupplier() : yului::drawbot::DefaultSupplier();
}

// ---------------------------------------------------------------- creators

void Workspace::RegisterTabCreator(TabCreator* creator) {
  if (!creator) return;
  std::string type = creator->GetTabType();
  // The type is read once, here, and stays the key for lookups. The map's unique_ptr deletes a
  // creator that is replaced, so pointers from FindTabCreator must not be kept across a
  // registration.
  creators_[type].reset(creator);
}

TabCreator* Workspace::FindTabCreator(const std::string& tabType) const {
  auto it = creators_.find(tabType);
  return it == creators_.end() ? nullptr : it->second.get();
}

// The types come out sorted by key, the order of the map, not in the order of registration.
std::vector<std::string> Workspace::GetTabTypes() const {
  std::vector<std::string> types;
  for (const auto& [type, creator] : creators_) types.push_back(type);
  return types;
}

// ---------------------------------------------------------------- frames and panels

std::vector<Frame*> Workspace::GetFrames() const {
  std::vector<std::pair<Frame*, WorkspaceLayout::Rect>> found;
  if (area_) {
    // While a frame is maximised, the placeholder in the grid is answered with that frame, so it
    // keeps its position in the order. The test of `node` keeps a null node from matching an empty
    // placeholder_.
    WorkspaceLayout::CollectFrames(area_->GetGrid().get(), found, [this](const yului::ui::UI_Node* node) {
      return node == placeholder_.get() && node ? maximized_.get() : nullptr;
    });
  }
  std::vector<Frame*> frames;
  for (auto& [frame, rect] : found) frames.push_back(frame);
  return frames;
}

std::vector<TabPanel*> Workspace::GetAllTabPanels(bool includeHidden) const {
  std::vector<TabPanel*> panels;
  for (Frame* frame : GetFrames())
    for (const TabPanelP& panel : frame->GetTabs()) panels.push_back(panel.get());
  if (includeHidden)
    for (const Hidden& h : hidden_) panels.push_back(h.panel.get());
  return panels;
}

bool Workspace::IsHidden(const TabPanel* panel) const {
  return std::any_of(hidden_.begin(), hidden_.end(), [&](const Hidden& h) { return h.panel.get() == panel; });
}

Frame* Workspace::FindFrame(std::uint32_t id) const {
  for (Frame* frame : GetFrames())
    if (frame->GetFrameID() == id) return frame;
  return nullptr;
}

// Tries the focused panel's frame, then the first in the grid. An empty workspace gets a new frame
// as its whole grid, which keeps the frame alive after the local reference ends. Null comes back
// only once the area is gone.
Frame* Workspace::DefaultFrame() {
  if (focused_ && focused_->GetFrame()) return focused_->GetFrame();
  std::vector<Frame*> frames = GetFrames();
  if (!frames.empty()) return frames.front();
  if (!area_) return nullptr;
  FrameP frame(new Frame(this));
  area_->SetGrid(frame);
  return frame.get();
}

TabPanel* Workspace::CreateTab(const std::string& tabType, Frame* frame) {
  TabCreator* creator = FindTabCreator(tabType);
  if (!creator) return nullptr;
  // The frame is settled before the panel is made, because the creator is handed it.
  if (!frame) frame = DefaultFrame();
  if (!frame) return nullptr;
  TabPanelP panel(creator->CreateTabPanel(this, frame));
  if (!panel) return nullptr;
  frame->AddTab(panel, true);
  FocusTab(panel.get());
  return panel.get();
}

void Workspace::HideTab(TabPanel* panel) {
  Frame* frame = panel ? panel->GetFrame() : nullptr;
  if (!frame) return;
  // The returned reference keeps the panel alive between leaving the frame and entering hidden_.
  // The frame is remembered by id rather than by pointer, since it may be gone by the time the
  // panel is shown again.
  TabPanelP keep = frame->RemoveTab(panel);
  hidden_.push_back({keep, frame->GetFrameID()});
  // The focus passes to the tab that is now in front of the same frame, or to none when the frame
  // is empty.
  if (focused_ == panel) SetFocusedTabPanel(frame->GetActiveTab());
}

void Workspace::ShowTab(TabPanel* panel) {
  auto it =
      std::find_if(hidden_.begin(), hidden_.end(), [&](const Hidden& h) { return h.panel.get() == panel; });
  if (it == hidden_.end()) return;
  // Copied before the erase, which drops the list's own reference to the panel.
  Hidden h = *it;
  hidden_.erase(it);
  Frame* frame = FindFrame(h.frameId);
  if (!frame) frame = DefaultFrame();
  if (!frame) return;
  frame->AddTab(h.panel, true);
}

// The order matters: a hidden panel has no frame until ShowTab puts it back, and a different
// maximised frame must give up the area before this one can be seen. Keyboard focus comes last,
// when the tab is in front.
void Workspace::FocusTab(TabPanel* panel) {
  if (!panel) return;
  TabPanelP keep(panel);
  if (IsHidden(panel)) ShowTab(panel);
  Frame* frame = panel->GetFrame();
  if (!frame) return;
  if (maximized_ && maximized_.get() != frame) RestoreMaximized();
  frame->ActivateTab(panel);
  SetFocusedTabPanel(panel);
  if (!panel->UI_HasKeyboardFocus(false)) panel->UI_GainKeyboardFocus();
}

TabPanel* Workspace::GetFocusedTabPanel() const { return focused_; }

void Workspace::SetFocusedTabPanel(TabPanel* panel) {
  if (panel == focused_) return;
  // The old frame is read before focused_ changes, so that both the frame losing the focus and the
  // one gaining it are repainted.
  Frame* old = focused_ ? focused_->GetFrame() : nullptr;
  focused_ = panel;
  if (old) old->UI_Invalidate();
  if (panel && panel->GetFrame()) panel->GetFrame()->UI_Invalidate();
}

void Workspace::PanelFocused(TabPanel* panel) {
  // A panel outside any frame, such as a hidden one, does not become the focused panel.
  if (panel && panel->GetFrame()) SetFocusedTabPanel(panel);
}

void Workspace::PanelDestroyed(TabPanel* panel) {
  // Only compares and clears the pointer. SetFocusedTabPanel would ask the old panel for its
  // frame, which must not happen while that panel is being destroyed.
  if (focused_ == panel) focused_ = nullptr;
}

// Nothing to undo: the workspace refers to frames by counted reference or by id, not by bare
// pointer.
void Workspace::FrameDestroyed(Frame*) {}

// ---------------------------------------------------------------- maximising

void Workspace::ToggleFrameMaximized(Frame* frame) {
  if (!frame || !area_) return;
  // With another frame maximised, that one goes back first and the new one then takes its place;
  // for the same frame, going back is all there is to do.
  if (maximized_) {
    bool same = maximized_.get() == frame;
    RestoreMaximized();
    if (same) return;
  }
  yului::ui::UI_Node* parent = frame->UI_GetParent();
  if (!parent || parent == area_.get()) return;  // the only frame fills the area already
  const auto& siblings = parent->UI_GetChildren();
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [&](const yului::ui::UI_NodeP& n) { return n == frame; });
  std::size_t index = static_cast<std::size_t>(it - siblings.begin());
  FrameP keep(frame);
  // The placeholder goes in before the frame leaves, so the slot is not lost. With children [A, B]
  // and B maximised, index is 1: the list becomes [A, placeholder, B], and [A, placeholder] once
  // SetCover has taken B.
  placeholder_ = new yului::ui::UI_Node;
  parent->ChildInsert(index, placeholder_);
  maximized_ = keep;
  area_->SetCover(keep);
}

void Workspace::RestoreMaximized() {
  if (!maximized_) return;
  // The local reference carries the frame while neither the area nor the grid holds it.
  FrameP frame = maximized_;
  maximized_.reset();
  area_->SetCover(nullptr);
  yului::ui::UI_Node* parent = placeholder_ ? placeholder_->UI_GetParent() : nullptr;
  if (parent) {
    const auto& siblings = parent->UI_GetChildren();
    auto it = std::find(siblings.begin(), siblings.end(), placeholder_);
    // The reverse of the swap in ToggleFrameMaximized: [A, placeholder] becomes [A, B,
    // placeholder], then [A, B]. The value written to the splitter is the one just read, so the
    // split keeps its proportion.
    parent->ChildInsert(static_cast<std::size_t>(it - siblings.begin()), frame);
    parent->ChildRemove(placeholder_.get());
    if (auto* splitter = dynamic_cast<yului::controls::UI_SplitterView*>(parent))
      splitter->SetSplitValue(splitter->GetSplitValue());
  }
  placeholder_.reset();
}

Frame* Workspace::FrameAtGlobalPoint(yului::ui::PointF point) const {
  if (!area_ || !window_ || !window_->IsWindowShown()) return nullptr;
  yului::ui::PointF local = area_->UI_GlobalToLocalF(point);
  // Points outside the area are turned away before the hit test; inside it, the walk goes up from
  // the hit node to the nearest frame.
  if (!area_->UI_GetLocalRectF(false).Contains(local)) return nullptr;
  for (yului::ui::UI_Node* node = area_->UI_HitTest(local); node; node = node->UI_GetParent())
    if (auto* frame = dynamic_cast<Frame*>(node)) return frame;
  return nullptr;
}

// ---------------------------------------------------------------- layout

void Workspace::ClearLayout() {
  // Puts a maximised frame back into the grid first, so that it goes away together with the other
  // frames.
  RestoreMaximized();
  focused_ = nullptr;
  // The list is emptied before the panels are released, so a panel that calls back into the
  // workspace as it ends finds no half-destroyed entries.
  std::vector<Hidden> hidden = std::move(hidden_);
  hidden_.clear();
  for (Hidden& h : hidden) h.panel.reset();
  if (area_) area_->SetGrid(nullptr);
}

// Works in a fixed order: clear, build each frame with its tabs, join the frames into the grid,
// then add hidden panels, focus, maximised frame and window place. A faulty part is reported and
// skipped, and the rest is still built.
void Workspace::ApplyLayout(const PropList& layout, std::vector<std::string>* problems) {
  auto problem = [&](const std::string& text) {
    if (problems) problems->push_back(text);
  };
  ClearLayout();
  if (!area_) return;

  // Makes one panel and loads its state. `frame` is null for hidden panels, so creators must cope
  // with having no frame.
  auto makePanel = [&](const PropList& tab, Frame* frame, const std::string& where) -> TabPanelP {
    std::optional<std::string> type = tab.GetString("type");
    if (!type) {
      problem(where + ": no panel type");
      return nullptr;
    }
    TabCreator* creator = FindTabCreator(*type);
    if (!creator) {
      problem(where + ": no panel of type \"" + *type + "\"");
      return nullptr;
    }
    TabPanelP panel;
    bool ok = yului::ui::Guarded([&] {
      panel.reset(creator->CreateTabPanel(this, frame));
      if (!panel) return;
      // The panel gets a writable copy, as `layout` is const; without a saved state it loads from
      // an empty list. It joins its frame before loading, without becoming the active tab.
      PropList state;
      if (PropListP saved = tab.GetList("state")) state = *saved;
      if (frame) frame->AddTab(panel, false);
      panel->DoLoadStateData(&state);
    });
    if (!ok || !panel) {
      problem(where + ": the panel of type \"" + *type + "\" could not be made");
      // Loading can fail after the panel was added, so it has to be taken out of the frame again.
      if (panel && panel->GetFrame()) panel->GetFrame()->RemoveTab(panel.get());
      return nullptr;
    }
    return panel;
  };

  std::vector<FrameP> frames;
  std::vector<WorkspaceLayout::Rect> rects;
  if (PropListP list = layout.GetList("frames")) {
    std::int64_t count = std::clamp<std::int64_t>(list->GetInt("count").value_or(0), 0, kMaxFrames);
    for (std::int64_t i = 0; i < count; ++i) {
      std::string where = "frame-" + std::to_string(i);
      PropListP f = list->GetList(where);
      if (!f) {
        problem(where + ": missing");
        continue;
      }
      bool ok = true;
      WorkspaceLayout::Rect r;
      r.left = Fraction(*f, "left", 0, &ok);
      r.top = Fraction(*f, "top", 0, &ok);
      r.width = Fraction(*f, "width", 1, &ok);
      r.height = Fraction(*f, "height", 1, &ok);
      // Each edge can be in range while the sum is not: left 0.6 with width 0.5 reaches 1.1 and is
      // refused. The tolerance lets through fractions that add up to a hair above 1.
      if (!ok || r.width <= 0 || r.height <= 0 || r.left + r.width > 1 + 1e-6 ||
          r.top + r.height > 1 + 1e-6) {
        problem(where + ": its rectangle lies outside the workspace");
        continue;
      }
      FrameP frame(new Frame(this));
      if (PropListP tabs = f->GetList("tabs")) {
        std::int64_t n = std::clamp<std::int64_t>(tabs->GetInt("count").value_or(0), 0, kMaxTabs);
        for (std::int64_t t = 0; t < n; ++t) {
          std::string key = "tab-" + std::to_string(t);
          if (PropListP tab = tabs->GetList(key))
            makePanel(*tab, frame.get(), where + "/" + key);
          else
            problem(where + "/" + key + ": missing");
        }
      }
      std::int64_t active = f->GetInt("active").value_or(0);
      if (active >= 0 && static_cast<std::size_t>(active) < frame->GetTabs().size())
        frame->ActivateTab(frame->GetTabs()[static_cast<std::size_t>(active)].get());
      frames.push_back(frame);
      rects.push_back(r);
    }
  }
  // Has to come before maximising, because ToggleFrameMaximized needs the frame's parent in the
  // grid.
  area_->SetGrid(WorkspaceLayout::BuildGrid(frames, rects));

  if (PropListP list = layout.GetList("hidden")) {
    std::int64_t count =
        std::clamp<std::int64_t>(list->GetInt("count").value_or(0), 0, kMaxFrames * kMaxTabs);
    for (std::int64_t i = 0; i < count; ++i) {
      std::string key = "tab-" + std::to_string(i);
      PropListP tab = list->GetList(key);
      if (!tab) continue;
      std::int64_t index = tab->GetInt("frame").value_or(-1);
      Frame* home = index >= 0 && static_cast<std::size_t>(index) < frames.size()
                        ? frames[static_cast<std::size_t>(index)].get()
                        : nullptr;
      // A panel with no usable home frame is stored with id 0; ShowTab falls back to DefaultFrame
      // when it finds no frame with the stored id.
      if (TabPanelP panel = makePanel(*tab, nullptr, "hidden/" + key))
        hidden_.push_back({panel, home ? home->GetFrameID() : 0});
    }
  }

  std::int64_t focused = layout.GetInt("focusedFrame").value_or(-1);
  if (focused >= 0 && static_cast<std::size_t>(focused) < frames.size())
    SetFocusedTabPanel(frames[static_cast<std::size_t>(focused)]->GetActiveTab());
  std::int64_t maximized = layout.GetInt("maximizedFrame").value_or(-1);
  // The toggle can only switch on here, since ClearLayout left no frame maximised.
  if (maximized >= 0 && static_cast<std::size_t>(maximized) < frames.size())
    ToggleFrameMaximized(frames[static_cast<std::size_t>(maximized)].get());

  if (PropListP win = layout.GetList("mainWindow")) {
    double x = win->GetFloat("left").value_or(0), y = win->GetFloat("top").value_or(0);
    double w = win->GetFloat("width").value_or(0), h = win->GetFloat("height").value_or(0);
    // A missing position counts as 0 and is accepted, but a missing size counts as 0 too and fails
    // the minimum of 100. A refused rectangle leaves the window where it is.
    bool sane = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w >= 100 &&
                h >= 100 && w <= 100000 && h <= 100000 && std::abs(x) <= 100000 && std::abs(y) <= 100000;
    if (sane && window_)
      window_->SetGlobalRect(
          {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)});
    else if (!sane)
      problem("mainWindow: not a usable window rectangle");
  }
}

void Workspace::SaveLayout(PropList& layout) const {
  layout.Clear();
  layout.SetInt32("version", 1);
  if (window_) {
    yului::ui::RectF r = window_->GetGlobalRect();
    PropList& win = ListAt(layout, "mainWindow");
    win.SetFloat("left", r.x);
    win.SetFloat("top", r.y);
    win.SetFloat("width", r.width);
    win.SetFloat("height", r.height);
  }
  std::vector<std::pair<Frame*, WorkspaceLayout::Rect>> found;
  if (area_) {
    // As in GetFrames, the placeholder stands for the maximised frame, which is therefore saved
    // with its rectangle in the grid and not with the whole area it covers.
    WorkspaceLayout::CollectFrames(area_->GetGrid().get(), found, [this](const yului::ui::UI_Node* node) {
      return node == placeholder_.get() && node ? maximized_.get() : nullptr;
    });
  }
  auto saveTab = [](TabPanel* panel, PropList& tab) {
    // The type is written outside the guard, so a panel whose saving fails is still listed and can
    // be made again from whatever state it wrote.
    tab.SetString("type", panel->GetTabType());
    PropList& state = tab.SetList("state");
    yului::ui::Guarded([&] { panel->DoSaveStateData(&state); });
  };
  PropList& frames = ListAt(layout, "frames");
  frames.SetInt32("count", static_cast<std::int32_t>(found.size()));
  std::int32_t focusedIndex = -1, maximizedIndex = -1;
  for (std::size_t i = 0; i < found.size(); ++i) {
    auto& [frame, rect] = found[i];
    PropList& f = ListAt(frames, "frame-" + std::to_string(i));
    f.SetFloat("left", rect.left);
    f.SetFloat("top", rect.top);
    f.SetFloat("width", rect.width);
    f.SetFloat("height", rect.height);
    f.SetInt32("active", static_cast<std::int32_t>(frame->GetActiveIndex()));
    PropList& tabs = ListAt(f, "tabs");
    tabs.SetInt32("count", static_cast<std::int32_t>(frame->GetTabs().size()));
    for (std::size_t t = 0; t < frame->GetTabs().size(); ++t)
      saveTab(frame->GetTabs()[t].get(), ListAt(tabs, "tab-" + std::to_string(t)));
    if (focused_ && focused_->GetFrame() == frame) focusedIndex = static_cast<std::int32_t>(i);
    if (maximized_.get() == frame) maximizedIndex = static_cast<std::int32_t>(i);
  }
  PropList& hidden = ListAt(layout, "hidden");
  hidden.SetInt32("count", static_cast<std::int32_t>(hidden_.size()));
  for (std::size_t i = 0; i < hidden_.size(); ++i) {
    PropList& tab = ListAt(hidden, "tab-" + std::to_string(i));
    saveTab(hidden_[i].panel.get(), tab);
    // Frame ids are turned into positions in "frames", because ApplyLayout makes new frames. A
    // home frame that no longer exists gives -1, which ApplyLayout reads as no home.
    std::int32_t home = -1;
    for (std::size_t f = 0; f < found.size(); ++f)
      if (found[f].first->GetFrameID() == hidden_[i].frameId) home = static_cast<std::int32_t>(f);
    tab.SetInt32("frame", home);
  }
  layout.SetInt32("focusedFrame", focusedIndex);
  layout.SetInt32("maximizedFrame", maximizedIndex);
}

// ---------------------------------------------------------------- screens and windows

void Workspace::YUL_GetMonitorInfo(std::vector<MonitorInfo>& monitors) {
  monitors.clear();
  // The screens as Qt knows them; without a display, the process's monitor list.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    for (QScreen* screen : QGuiApplication::screens()) {
      if (monitors.size() == base::kMaxMonitors) break;
      QRect g = screen->geometry();
      MonitorInfo info;
      info.rect = {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
                   static_cast<float>(g.height())};
      // Here the handle is the QScreen pointer, while the fallback below passes on the one from
      // the monitor list; the two kinds are not interchangeable.
      info.handle = reinterpret_cast<std::uintptr_t>(screen);
      monitors.push_back(info);
    }
    if (!monitors.empty()) return;
  }
  for (const base::MonitorInfo& m : base::QueryMonitors()) {
    MonitorInfo info;
    // The list gives edges, the result wants sizes: left 1920 and right 3840 become x 1920 and
    // width 1920.
    info.rect = {static_cast<float>(m.left), static_cast<float>(m.top), static_cast<float>(m.right - m.left),
                 static_cast<float>(m.bottom - m.top)};
    info.handle = m.handle;
    monitors.push_back(info);
  }
}

yului::ui::RectF Workspace::GetMonitorRect(std::size_t index) {
  std::vector<MonitorInfo> monitors;
  YUL_GetMonitorInfo(monitors);
  // With no monitor at all, a 1920 by 1080 rectangle keeps callers such as the constructor
  // supplied with a usable size.
  if (monitors.empty()) return {0, 0, 1920, 1080};
  return monitors[index < monitors.size() ? index : 0].rect;
}

void Workspace::InvalidateTopLevelWindows() {
  if (window_) window_->UI_Invalidate();
}

void Workspace::UpdateNowTopLevelWindows() {
  if (window_) window_->UI_UpdateNow();
}

}  // namespace yulworkspace::workspace
