#pragma once

#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yulcore/proplist/PropList.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/TopLevelWindow.h"

namespace yulworkspace::workspace {

class WorkspaceArea;

// The program's main window and the panels in it. The client area is a fixed
// grid of frames (nested splitters), each a stack of tabs; panels come from
// the registered tab creators by their tab type key. A layout (the grid as
// fractions of the area, the tabs of each frame with their own saved state,
// the active tab and the main window's place) is kept as a property list:
// SaveLayout writes one, ApplyLayout builds the workspace from one.
//
// Layout keys: "version" 1; "mainWindow" {left, top, width, height} in screen
// units; "focusedFrame", "maximizedFrame" (frame index or -1); "frames"
// {count, "frame-N" {left, top, width, height as fractions of the area,
// "active", "tabs" {count, "tab-N" {"type", "state"}}}}; "hidden" {count,
// "tab-N" {"type", "frame", "state"}} for panels closed but kept.
class Workspace {
 public:
  struct MonitorInfo {
    yului::ui::RectF rect;
    std::uintptr_t handle = 0;
  };

  explicit Workspace(std::u16string title = {}, yului::drawbot::SupplierP supplier = nullptr);
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The main window (null once the workspace has been closed down).
  TopLevelWindow* GetMainTopLevelWindow() const { return window_.get(); }
  yului::drawbot::SupplierInterface* GetDrawSupplier() const;

  // --- panel kinds
  // The workspace owns the creator. A second creator of a type replaces the first.
  void RegisterTabCreator(TabCreator* creator);
  TabCreator* FindTabCreator(const std::string& tabType) const;
  std::vector<std::string> GetTabTypes() const;

  // --- layout
  // Replaces the workspace with `layout` (every panel is destroyed first and
  // created anew). Parts that cannot be used (unknown panel kinds, values
  // out of range) are left out and named in `problems` when given.
  void ApplyLayout(const yulcore::proplist::PropList& layout, std::vector<std::string>* problems = nullptr);
  void SaveLayout(yulcore::proplist::PropList& layout) const;
  // Destroys every panel and frame.
  void ClearLayout();

  // --- frames and panels
  // The frames in layout order.
  std::vector<Frame*> GetFrames() const;
  // The panels shown in frames (in frame and tab order), then, with
  // `includeHidden`, the hidden ones.
  std::vector<TabPanel*> GetAllTabPanels(bool includeHidden = false) const;
  bool IsHidden(const TabPanel* panel) const;
  // A new panel of `tabType` in `frame` (the focused panel's frame, else the
  // first frame, when null), made the active tab; null when no creator
  // makes one.
  TabPanel* CreateTab(const std::string& tabType, Frame* frame = nullptr);
  // Hides a panel (it keeps its state and can be shown again) or shows a
  // hidden one again in the frame it left.
  void HideTab(TabPanel* panel);
  void ShowTab(TabPanel* panel);
  // Brings a panel to the front of its frame and gives it the focus.
  void FocusTab(TabPanel* panel);

  // The panel the user works in: the last panel that took the focus or was
  // brought to the front; null when there is none.
  TabPanel* GetFocusedTabPanel() const;
  void SetFocusedTabPanel(TabPanel* panel);

  // A frame filling the whole area, or back in its place.
  void ToggleFrameMaximized(Frame* frame);
  Frame* GetMaximizedFrame() const { return maximized_.get(); }
  // The frame under a point of the screen, or null.
  Frame* FrameAtGlobalPoint(yului::ui::PointF point) const;

  // --- screens and windows
  // The screens (at most 16), Qt's when there is a display, else the
  // process's monitor list (base::QueryMonitors).
  static void YUL_GetMonitorInfo(std::vector<MonitorInfo>& monitors);
  // The rectangle of monitor `index` (the first monitor's for an index out of range).
  static yului::ui::RectF GetMonitorRect(std::size_t index);
  void InvalidateTopLevelWindows();
  void UpdateNowTopLevelWindows();

  // Closes the main window and destroys every panel (the program's end).
  void Close();

 private:
  friend class TabPanel;
  friend class Frame;
  struct Hidden {
    TabPanelP panel;
    std::uint32_t frameId = 0;
  };
  void PanelFocused(TabPanel* panel);
  void PanelDestroyed(TabPanel* panel);
  void FrameDestroyed(Frame* frame);
  Frame* FindFrame(std::uint32_t id) const;
  Frame* DefaultFrame();
  void RestoreMaximized();

  TopLevelWindowP window_;
  boost::intrusive_ptr<WorkspaceArea> area_;
  std::map<std::string, std::unique_ptr<TabCreator>> creators_;
  std::vector<Hidden> hidden_;
  TabPanel* focused_ = nullptr;
  FrameP maximized_;
  yului::ui::UI_NodeP placeholder_;
  QPointer<QObject> watcher_;
};

}  // namespace yulworkspace::workspace
